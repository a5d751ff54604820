/*
 * Declares a class whose static versionLine() can be called without an object.
 */
#pragma once

class CApplication
{
public:
    ~CApplication();
    static const char *versionLine();
};

#pragma once
// The text table a language library of the 3D volume library holds: entries of an id and a UTF-8
// text, ended by an entry with id 0. The libraries hold this table and nothing to call.
struct DepthboxText
{
    int id;
    const char *text;
};

#define DEPTHBOX_TEXTS_SYMBOL "depthboxTexts"

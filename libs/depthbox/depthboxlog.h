#pragma once
#include <QLoggingCategory>

// The library's log lines reach the caller's message handler under this category.
Q_DECLARE_LOGGING_CATEGORY(lcDepthbox)

#pragma once

#include "programservices.h"

#include <QImage>

// The viewer's program services over its application object: the status table as the
// view-parameter table, the log, and the pictures of photo labels.
class ViewerServices : public ProgramServices
{
public:
    CStatusTable *viewParameters() override;
    bool debugLogEnabled(int module) const override;
    void writeDebugLog(const QString &text, int module) override;
    void writeErrorLog(const QString &text) override;

    // The picture of a photo label of the loaded radargram; a null image, and a message to the
    // user when the radargram file cannot be opened.
    QImage photoLabelImage(int id);
};

// The 3D feed of the plan: the series handed to the volume library, once per 3D window.
#include "renderarea.h"

#include "depthbox.h"
#include "gprfilecontainer.h"
#include "profilearrays.h"

#include <QGuiApplication>

#include <cmath>
#include <exception>

void RenderArea::showVolumeView()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (dpbIsWindowExist() == 0) {
            m_services.log.writeDebug(QStringLiteral("Init DPB"));
            dpbInit();
            m_services.log.writeDebug(QStringLiteral("Init DPB done"));
        }
        const bool newWindow = dpbIsWindowExist() == 0;
        const int language = m_services.languageId ? m_services.languageId() : 1033;
        dpbOpenVolumeWindow(std::uintptr_t(winId()), language);
        if (newWindow) {
            // One set of arrays serves every file in turn: the memory of the first is reused.
            ProfileArrays arrays;
            for (int i = 0; i < m_files.size(); ++i)
                feedProfile(i, m_files.at(i), arrays);
        }
    } catch (...) {
        m_services.log.writeError(QStringLiteral("Exception in 3D module"));
        QGuiApplication::restoreOverrideCursor();
        m_services.showMessage(QMessageBox::Critical, tr("Error"), tr("3D visualisation critical error"));
        return;
    }
    QGuiApplication::restoreOverrideCursor();
}

void RenderArea::feedProfile(int index, CGPRFileContainer *file, ProfileArrays &arrays)
{
    m_services.log.writeDebug(QStringLiteral("DPB Append traces"));
    const int slot = shownChannel == 2 ? 1 : 0;
    // The volume library divides by the depth of a profile: a time range of 0 (a two-channel
    // file without its second label record) or a permittivity of 0 gives none.
    const double depth = file->depthRange(slot);
    if (!(depth > 0.0) || !std::isfinite(depth) || file->tracesPerChannel < 1 || file->samples < 1) {
        m_services.log.writeDebug(QStringLiteral("Profile is not shown in 3D, depth %1, traces %2: %3")
                                      .arg(QString::number(depth, 'g', 6))
                                      .arg(file->tracesPerChannel)
                                      .arg(file->fileName()));
        return;
    }

    arrays.build(*file, slot, index * profileSpacing);

    for (int j = 0; j < file->tracesPerChannel; ++j) {
        const int id = file->traceRecords[size_t(j)].labelId;
        if (id == 0)
            continue;
        m_services.log.writeDebug(QStringLiteral("DPB append label LabelID=%1, trace %2").arg(id).arg(j));
        const quint32 rgb = quint32(file->labelColours.value(id));
        const std::uint32_t colour = ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
        const QString text = file->labelText(id);
        if (colour != 0 && file->labelTraces.value(id) != 0)
            dpbAddTextLable(&arrays.tops[size_t(j)], reinterpret_cast<const char16_t *>(text.utf16()), int(text.size()),
                            colour);
    }
    dpbAddProfile(file->tracesPerChannel, file->samples, arrays.depth.data(), arrays.tops.data(), arrays.colours.data(),
                  nullptr, 0, nullptr, 0);
}

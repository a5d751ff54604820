/*
 * English texts for ids 101 to 112; dialog ids have no entry, so their built-in texts remain.
 */
#include "depthboxtexts.h"

extern "C" __attribute__((visibility("default"))) const DepthboxText depthboxTexts[] = {
    {101, "3D View"}, {102, "cViewer3D"}, {103, "Section"}, {104, "Layers"},  {105, "Volume"}, {106, "Moving"},
    {107, "Display"}, {108, "N"},         {109, "S"},       {110, "W"},       {111, "E"},      {112, "m"},
    {0, nullptr},
};

/*
 * Chinese texts for ids 101 to 112, laid over the built-in ones by LanguageTable.
 */
#include "depthboxtexts.h"

extern "C" __attribute__((visibility("default"))) const DepthboxText depthboxTexts[] = {
    {101, "3D视图"}, {102, "查看3D视图"}, {103, "截面"}, {104, "层"}, {105, "体积"}, {106, "移动"},
    {107, "绘图"},   {108, "N"},          {109, "S"},    {110, "W"},  {111, "E"},    {112, "m"},
    {0, nullptr},
};

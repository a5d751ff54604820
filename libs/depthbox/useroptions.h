#pragma once
// The display options the renderer reads at every frame.
struct UserOptions
{
    int grid = 0;
    int compass = 1;
    int radargram = 1;
    int trajectory = 1;
    int compassPosition = 2; // 0 bottom left, 1 top left, 2 top right, 3 bottom right
    int boundingBox = 0;
    int backgroundPicture = 1;
    int textLabels = 1;
    int specialShapes = 1;
    int volumeRepresentation = 0;
    float threshold = 0.5f;
    float layerOpacity = 0.5f;
    int drawScales = 0;
    int timeScale = 0;
};

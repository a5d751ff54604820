#pragma once

// Creates the empty marker "doDefCalibr" (truncating one that is there) that asks the
// acquisition program for a default odometer calibration: in the program folder, or with false
// in its parent folder. True when the marker is there afterwards.
bool createDefCalibrFlag(bool inAppDir);

#pragma once

class CApplication;
class Window;

// Gives the scan window its map windows: the live-track map made on its first request for the
// map, fed with its points and labels, and the position-adjustment window of the start-point
// command, both on the program's map settings and over the application's state.
void installMapWindows(Window *window, CApplication &app);

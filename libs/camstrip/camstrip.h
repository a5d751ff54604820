/*
 * Camstrip: camera strip panorama along a radargram profile.
 *
 * While the acquisition program records, the library grabs frames of camera 0 on a thread of its own,
 * corrects lens distortion and the oblique view, estimates how far the scene moved and keeps a narrow
 * strip from the middle of each frame, tagged with the trace number being recorded. panorama_stop
 * stores the strips in a ".panoPelvar" file (a file the start made goes again when no strip came or
 * the disk took none); panorama_stop_error then says why a panorama could not be saved. The viewer
 * opens that file and asks for the piece of panorama around a trace. Photo mode only keeps the newest
 * frame for photo labels.
 *
 * Every export is called from one thread of the caller (its GUI thread). Result codes:
 *    0 success
 *   -1 camera 0 cannot be opened (also: a capture or photo loop is still running)
 *   -3 a calibration file is missing or unreadable; for the open: a strip record or its data is
 *      incomplete or inconsistent
 *   -4 the panorama file cannot be created
 *   -5 the panorama file cannot be opened
 *   -6 the panorama file ends inside its 16-byte header
 *
 * Sizes: panorama_get_image_and_coord and panorama_get_region_image scale what they compose by the
 * size rule (0 x 0 keeps its size, one side 0 follows from the other with its aspect ratio). What
 * an export costs is bounded by what the file holds: a composed panorama that is mostly white space
 * (strip positions far apart) is refused, and an image scaled up past the panorama's own size may
 * be at most 64 times the strips' pixel bytes (1 MiB for a few small strips) and 64 MiB. A refused
 * image comes back not valid, 1 x 1.
 *
 * Ownership: every image-returning export keeps its result (pixels and trace list) until the same
 * export is called again (photos also until panorama_photo_stop). Callers read, never free.
 *
 * Window: with showWindow set and a QApplication running on the calling thread, the start exports show
 * a small top-level Qt window on that thread; keys typed into it go to the owner widget, whose native
 * window id (QWidget::winId) the caller passes as owner (0 for none).
 *
 * Test source: when the environment variable CAMSTRIP_TEST_SOURCE is set, the library reads its frames
 * from that cv::VideoCapture file name (a video file, or an image sequence pattern such as
 * "/tmp/x/frame_%04d.png") instead of camera 0. A source that cannot be opened answers like a missing
 * camera. An image sequence is read as its files appear, so a test can pace the frames.
 */
#ifndef CAMSTRIP_H
#define CAMSTRIP_H

#include <stdbool.h>
#include <stdint.h>

#if defined(CAMSTRIP_BUILD)
#define CAMSTRIP_EXPORT __attribute__((visibility("default")))
#else
#define CAMSTRIP_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Where one strip lies in a returned image: its trace and its top-left corner. */
typedef struct TraceCoordinate
{
    int32_t trace;
    int32_t x;
    int32_t y;
} TraceCoordinate;

/* A library-owned list of strip positions, in strip order. */
typedef struct TraceCoordinateList
{
    int32_t count;
    const TraceCoordinate *items;
} TraceCoordinateList;

typedef struct Image_and_coordinates
{
    bool valid;
    unsigned char *imageData;   /* rows top first, 3 samples a pixel, rows padded to 4 bytes */
    int32_t width;
    int32_t height;
    int32_t width_original;     /* size of the image the result was scaled from */
    int32_t height_original;
    int32_t depth;              /* 8: unsigned 8-bit samples */
    int32_t nChannels;          /* 3 */
    int32_t widthStep;          /* bytes from one row to the next, a multiple of 4 */
    const TraceCoordinateList *traceCoordinates; /* or null */
} Image_and_coordinates;

/* Native window id of the caller's top-level window (QWidget::winId()), 0 for none. */
typedef uintptr_t PanoramaOwner;

CAMSTRIP_EXPORT int panorama_play(int topmost, int keepBgr, int showWindow, int reserved, char *configDir,
                                  char *panoramaFile, int eraseOnReverse, PanoramaOwner owner);
CAMSTRIP_EXPORT int panorama_play_photo(int topmost, int keepBgr, int showWindow, int reserved, char *configDir,
                                        PanoramaOwner owner);
CAMSTRIP_EXPORT void panorama_stop(void);
/* Why the panorama file could not be saved when the recording last stopped (by panorama_stop or by
 * closing the window), in the local 8-bit encoding: the system's reason, such as "No space left on
 * device". An empty string when it was saved or nothing was to be saved; kept until the next
 * panorama_play or the next stop that saves. */
CAMSTRIP_EXPORT const char *panorama_stop_error(void);
CAMSTRIP_EXPORT void panorama_photo_stop(void);
CAMSTRIP_EXPORT void panorama_set_current_trace(int trace);

CAMSTRIP_EXPORT void panorama_set_window_visible(int visible);
CAMSTRIP_EXPORT void panorama_set_windows_rect(int x, int y, int w, int h);
CAMSTRIP_EXPORT int panorama_get_windows_x(void);
CAMSTRIP_EXPORT int panorama_get_windows_y(void);
CAMSTRIP_EXPORT int panorama_get_windows_w(void);
CAMSTRIP_EXPORT int panorama_get_windows_h(void);

CAMSTRIP_EXPORT Image_and_coordinates panorama_get_photo(int width, int height);
CAMSTRIP_EXPORT Image_and_coordinates panorama_get_image_and_coord(int width, int height);
CAMSTRIP_EXPORT Image_and_coordinates panorama_get_region_image(int firstTrace, int endTrace, int width);
CAMSTRIP_EXPORT Image_and_coordinates panorama_get_region_image_pix(int trace, int width, int height);

CAMSTRIP_EXPORT int panorama_open_panoPelvar(char *path);

#ifdef __cplusplus
}
#endif

#endif

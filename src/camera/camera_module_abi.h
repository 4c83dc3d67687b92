#ifndef LABELD_CAMERA_MODULE_ABI_H
#define LABELD_CAMERA_MODULE_ABI_H
/* The entry points of a camera module: a shared object loaded at run time from the
 * program directory. Plain C, so that the service never needs the camera stack's
 * headers and a test module can stand in for the real one.
 *
 * Every call but labeld_camera_set_log, labeld_camera_new, labeld_camera_delete and
 * labeld_camera_error returns 0 on success and -1 on failure; the failure's text is then available from
 * labeld_camera_error until the next call on the same camera. A camera is used by one
 * thread at a time. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct labeld_camera labeld_camera;

/* The failure text of labeld_camera_open when the board lists no camera at all. */
#define LABELD_CAMERA_NONE_LISTED "no camera is listed"

/* Modules are built with hidden symbols; only these entry points are exported. */
#define LABELD_CAMERA_EXPORT __attribute__((visibility("default")))

/* The levels of the records a module writes into the service's log. */
#define LABELD_CAMERA_LOG_INFO 0
#define LABELD_CAMERA_LOG_WARNING 1
#define LABELD_CAMERA_LOG_ERROR 2

/* Writes one record into the service's log; safe from any thread. */
typedef void (*labeld_camera_log_function)(int level, const char* message);

/* Where the module writes its own records and those of the camera stack it drives: called once,
 * right after loading, before any other entry point. */
LABELD_CAMERA_EXPORT void labeld_camera_set_log(labeld_camera_log_function log);

/* A camera object that holds nothing yet; null only when memory runs out. */
LABELD_CAMERA_EXPORT labeld_camera* labeld_camera_new(void);

/* Stops and releases whatever the camera holds. */
LABELD_CAMERA_EXPORT void labeld_camera_delete(labeld_camera* camera);

/* The text of the last failure, never null. */
LABELD_CAMERA_EXPORT const char* labeld_camera_error(const labeld_camera* camera);

/* Opens camera `number` of the board's cameras in the module's order. */
LABELD_CAMERA_EXPORT int labeld_camera_open(labeld_camera* camera, int number);

/* Configures one video stream of 32-bit R, G, B, X pixels of exactly this size. */
LABELD_CAMERA_EXPORT int labeld_camera_configure(labeld_camera* camera, unsigned width, unsigned height);

/* Starts delivering frames; they arrive on the module's own threads. */
LABELD_CAMERA_EXPORT int labeld_camera_start(labeld_camera* camera);

/* Blocks until a frame is there (the newest completed one not yet taken, else the next)
 * and copies it into `rgbx` as packed rows: R, G, B and one ignored byte per pixel.
 * `size` must be width * height * 4 of the configured stream. A camera that stops delivering
 * is restarted inside the call; one that was unplugged fails the call, and later calls wait
 * a while for it to come back and then take it up again or fail. */
LABELD_CAMERA_EXPORT int labeld_camera_capture(labeld_camera* camera, unsigned char* rgbx, size_t size);

#ifdef __cplusplus
}
#endif

#endif

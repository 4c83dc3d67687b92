#ifndef LABELD_FAKE_CAMERA_CONTROL_H
#define LABELD_FAKE_CAMERA_CONTROL_H
/* Switches of the fake camera module, found with dlsym on the loaded copy. Each loaded copy
 * has its own switches, so every test copies the module into its own program directory. */

#define FAKE_CAMERA_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* How many cameras the module lists; with none, opening fails. One by default. */
FAKE_CAMERA_EXPORT void fake_camera_set_camera_count(int count);

/* The next `count` captures fail. */
FAKE_CAMERA_EXPORT void fake_camera_fail_next_captures(int count);

/* After any failures still due, every capture blocks for good, as a camera that stopped
 * delivering would; the capture thread then stays quiet for the rest of the process. */
FAKE_CAMERA_EXPORT void fake_camera_hold_captures(void);

/* How many captures are blocked by fake_camera_hold_captures. */
FAKE_CAMERA_EXPORT int fake_camera_held_captures(void);

/* How many frames were delivered; frame n carries n in its blue byte (modulo 256). */
FAKE_CAMERA_EXPORT unsigned fake_camera_frames_delivered(void);

/* Configuring writes one record of `level` into the service's log. */
FAKE_CAMERA_EXPORT void fake_camera_log_at_configure(int level, const char* message);

#ifdef __cplusplus
}
#endif

#endif

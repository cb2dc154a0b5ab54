// Recordings for tests: a recorded file read back as text, and compact files
// made from content written by hand.
#ifndef ZELVO_TESTS_SUPPORT_RECORDINGS_H
#define ZELVO_TESTS_SUPPORT_RECORDINGS_H

#include <string>

// The recording at `path`, in either form, as its text; "" when it is no recording.
std::string recording_text(const std::string &path);

// A compact file of `content` (format/compact_recording.h), deflated whole.
std::string compact_file(const std::string &content);

#endif

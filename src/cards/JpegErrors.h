#pragma once
// libjpeg's errors, for a job that keeps every piece of its state outside the frame that calls
// setjmp: an error formats the library's text into `message` and jumps back to `jump`.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

struct JpegErrors
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

inline void jpegOnError(j_common_ptr cinfo)
{
    auto *errors = reinterpret_cast<JpegErrors *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// libjpeg's standard handler with the jump in place of exit(); warnings are not shown.
inline void setUpJpegErrors(JpegErrors &errors)
{
    std::memset(&errors, 0, sizeof errors);
    jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpegOnError;
    errors.mgr.emit_message = [](j_common_ptr, int) {};
}

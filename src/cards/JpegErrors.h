// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libjpeg's errors, for a job that keeps every piece of its state outside the frame that calls
// setjmp: an error formats the library's text into `message` and jumps back to `jump`.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include <QString>

struct JpegErrors
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool dataEnded; // the data ran out before the image did (a warning, until an error follows)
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
    errors.mgr.emit_message = [](j_common_ptr cinfo, int level) {
        if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF)
            reinterpret_cast<JpegErrors *>(cinfo->err)->dataEnded = true;
    };
}

// Our own refusals, in msg_code beside libjpeg's codes (which are never negative).
inline constexpr int JpegTooManyScans = -2; // msg_parm.i[0]: the most scans allowed
inline constexpr int JpegTooLarge = -3; // msg_parm.i[0] x msg_parm.i[1]: the size refused
inline void refuseJpeg(JpegErrors &errors, int code, int first, int second = 0)
{
    errors.mgr.msg_code = code;
    errors.mgr.msg_parm.i[0] = first;
    errors.mgr.msg_parm.i[1] = second;
}

// Why the picture could not be read, in the program's words: "это не JPEG-изображение".
// A fault we have no words of our own for keeps libjpeg's text in parentheses.
QString jpegErrorText(const JpegErrors &errors);

// What the JPEG reader and writer share: libjpeg's errors, which it reports
// by longjmp. Every libjpeg call runs inside GuardedStep, whose lambdas hold
// no objects with destructors, so the jump skips no C++ clean-up; errors
// become exceptions once back outside.
#ifndef HOST_IMAGE_FILES_JPEG_SUPPORT_H
#define HOST_IMAGE_FILES_JPEG_SUPPORT_H

#include "ImageFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

namespace imagefiles
{
struct JpegErrorManager
{
    jpeg_error_mgr base; // first, so libjpeg's pointer is also ours
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX] = "";
};

[[noreturn]] inline void RaiseJpegError(j_common_ptr info)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->text);
    std::longjmp(manager->jump, 1);
}

// libjpeg only warns when the data ends early and fills the rest with grey.
inline void OnJpegMessage(j_common_ptr info, int level)
{
    if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF)
        RaiseJpegError(info);
}

template <class Step> bool GuardedStep(JpegErrorManager& manager, Step&& step)
{
    if (setjmp(manager.jump))
        return false;
    step();
    return true;
}

inline void InstallErrorManager(JpegErrorManager& manager)
{
    jpeg_std_error(&manager.base);
    manager.base.error_exit = RaiseJpegError;
    manager.base.emit_message = OnJpegMessage;
}

class JpegWriter
{
public:
    JpegWriter()
    {
        InstallErrorManager(m_error);
        m_info.err = &m_error.base;
        if (!GuardedStep(m_error, [&] { jpeg_create_compress(&m_info); }))
            throw ImageFileError("not enough memory to write a JPEG file");
    }
    ~JpegWriter() { jpeg_destroy_compress(&m_info); }
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    jpeg_compress_struct& Info() { return m_info; }
    JpegErrorManager& Errors() { return m_error; }
    ImageFileError Failure(int error_number) const
    {
        return ImageFileError(error_number ? std::strerror(error_number) : m_error.text);
    }

private:
    JpegErrorManager m_error;
    jpeg_compress_struct m_info{};
};

}

#endif

/*
 * Allocates FFmpeg frames and packets into owning handles, turning a null result into
 * std::bad_alloc.
 */
#include "media/av_ptr.h"

#include <new>

namespace kalvio::av {

FramePtr makeFrame() {
    FramePtr f(av_frame_alloc());
    if (!f) throw std::bad_alloc();
    return f;
}

PacketPtr makePacket() {
    PacketPtr p(av_packet_alloc());
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace kalvio::av

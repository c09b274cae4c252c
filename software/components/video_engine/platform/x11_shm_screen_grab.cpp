/*
 * Grabs screen regions through the X server's MIT-SHM extension, which writes pixels straight into
 * memory shared with this process. X11ShmScreenGrab::open checks that the display suits, creates
 * the segment and has the server attach it. Each grab then overwrites that one segment and records
 * the size it holds, which image and copyRgb use to read the pixels. A failed grab leaves that
 * size empty, so neither returns old pixels.
 */
#include "platform/x11_shm_screen_grab.h"

#include <QGuiApplication>
#include <QX11Info>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KEL_HAVE_SSSE3_PATH 1
#endif

namespace {

xcb_connection_t *connectionOf(void *connection)
{
    return static_cast<xcb_connection_t *>(connection);
}

// Turns B, G, R, x into R, G, B and drops the fourth byte.
void scalarRow(const uint8_t *source, uint8_t *target, int count)
{
    for (int x = 0; x < count; ++x, source += 4, target += 3) {
        target[0] = source[2];
        target[1] = source[1];
        target[2] = source[0];
    }
}

#ifdef KEL_HAVE_SSSE3_PATH
// Sixteen pixels at a time: four 16-byte loads, each shuffled to 12 bytes, laid into three
// 16-byte stores.
__attribute__((target("ssse3"))) void ssse3Row(const uint8_t *source, uint8_t *target, int count)
{
    // Puts each pixel's bytes in R, G, B order and packs four pixels into the low 12 bytes. The -1
    // entries zero the top 4 bytes, so that neighbours can be merged with OR.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= count; x += 16, source += 64, target += 48) {
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source)), order);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 16)), order);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 32)), order);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 48)), order);
        // The 48 output bytes are split 12 + 4, 8 + 8 and 4 + 12: b gives 4 bytes here and 8 to
        // the next store, c gives 8 there and 4 to the last.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(target), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(target + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(target + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    // Handles the up to 15 pixels left over: for 1000 pixels the loop does 992 and this does 8.
    scalarRow(source, target, count - x);
}

bool haveSsse3()
{
    // The processor is asked once and the answer kept, since this is called for every row.
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

void say(QString *whyNot, const QString &text)
{
    if (whyNot)
        *whyNot = text;
}

} // namespace

void xrgbRowToRgb(const uint8_t *source, uint8_t *target, int count)
{
#ifdef KEL_HAVE_SSSE3_PATH
    // The SSSE3 version is compiled for that instruction set whatever the build's target, so it
    // may only run after this check.
    if (haveSsse3()) {
        ssse3Row(source, target, count);
        return;
    }
#endif
    scalarRow(source, target, count);
}

// Returns null with a reason in whyNot, if given, when any requirement is missing. The size is the
// largest region a later grab can take.
std::unique_ptr<X11ShmScreenGrab> X11ShmScreenGrab::open(const QSize &size, QString *whyNot)
{
    // The X protocol carries widths and heights in 16 bits.
    if (size.isEmpty() || size.width() > 0xFFFF || size.height() > 0xFFFF) {
        say(whyNot, QStringLiteral("no region to grab"));
        return nullptr;
    }
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !QX11Info::isPlatformX11()) {
        say(whyNot, QStringLiteral("not on X11"));
        return nullptr;
    }
    xcb_connection_t *c = QX11Info::connection();
    if (!c || xcb_connection_has_error(c)) {
        say(whyNot, QStringLiteral("no connection to the X server"));
        return nullptr;
    }
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (!extension || !extension->present) {
        say(whyNot, QStringLiteral("the X server has no MIT-SHM extension"));
        return nullptr;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    // The code below takes the first root window, which is only certain to be the right one when
    // there is a single screen.
    if (xcb_setup_roots_length(setup) != 1) {
        say(whyNot, QStringLiteral("more than one X screen"));
        return nullptr;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    // The pixels must be 32-bit little-endian xRGB: B, G, R, x in memory.
    bool thirtyTwoBits = false;
    // Bits per pixel differ from depth: a 24-bit root usually stores 32 bits per pixel, and only
    // that layout is accepted.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth)
            thirtyTwoBits = f.data->bits_per_pixel == 32;
    bool xrgb = false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                xrgb = v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
    // With red in the mask 0xFF0000, blue comes first in memory only if the server stores the low
    // byte first.
    if (!thirtyTwoBits || !xrgb || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        say(whyNot, QStringLiteral("the screen's pixels are not 32-bit xRGB"));
        return nullptr;
    }

    std::unique_ptr<X11ShmScreenGrab> grab(new X11ShmScreenGrab);
    grab->m_connection = c;
    grab->m_root = screen->root;
    grab->m_size = size;
    grab->m_screenSize = QSize(screen->width_in_pixels, screen->height_in_pixels);
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
    grab->m_shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (grab->m_shmId < 0) {
        say(whyNot, QStringLiteral("no shared memory segment: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return nullptr;
    }
    void *at = shmat(grab->m_shmId, nullptr, 0);
    // shmat reports failure as -1, not null.
    if (at == reinterpret_cast<void *>(-1)) {
        say(whyNot, QStringLiteral("cannot map the segment: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        // System V segments outlive the process, so one that could not be mapped must be removed
        // by hand.
        shmctl(grab->m_shmId, IPC_RMID, nullptr);
        grab->m_shmId = -1;
        return nullptr;
    }
    grab->m_pixels = static_cast<uint8_t *>(at);
    grab->m_segment = xcb_generate_id(c);
    // The check waits for the server's answer, so the segment is marked for removal only once the
    // server has attached it or refused. The final 0 asks for write access, which the server needs
    // to store pixels.
    xcb_generic_error_t *error = xcb_request_check(c, xcb_shm_attach_checked(c, grab->m_segment, uint32_t(grab->m_shmId), 0));
    // Marked for removal now: it goes with the last detach, also when the program ends abruptly.
    shmctl(grab->m_shmId, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        // Keeps the destructor from detaching a segment the server never attached; it still unmaps
        // the memory on this side.
        grab->m_segment = 0;
        // A server on another machine cannot reach this machine's memory.
        say(whyNot, QStringLiteral("the X server cannot attach the segment (a remote display?)"));
        return nullptr;
    }
    return grab;
}

X11ShmScreenGrab::~X11ShmScreenGrab()
{
    // After the application's end the connection is gone; the server detached with it.
    if (m_segment && QCoreApplication::instance() && QX11Info::connection() == m_connection) {
        xcb_connection_t *c = connectionOf(m_connection);
        xcb_shm_detach(c, m_segment);
        // The detach request is only queued until it is flushed.
        xcb_flush(c);
    }
    if (m_pixels)
        shmdt(m_pixels);
}

bool X11ShmScreenGrab::grab(const QRect &region)
{
    // Cleared first, so that every failing path leaves no picture behind.
    m_grabbed = QSize();
    // The region may be smaller than the size given to open, but must lie wholly within the screen
    // size recorded there.
    if (region.isEmpty() || region.width() > m_size.width() || region.height() > m_size.height()
        || !QRect(QPoint(0, 0), m_screenSize).contains(region))
        return false;
    xcb_connection_t *c = connectionOf(m_connection);
    const xcb_shm_get_image_cookie_t cookie =
        xcb_shm_get_image(c, m_root, int16_t(region.x()), int16_t(region.y()), uint16_t(region.width()),
                          uint16_t(region.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0);
    xcb_generic_error_t *error = nullptr;
    // Waiting for the reply matters even though the pixels do not travel in it: until it arrives
    // the server may not have written them.
    xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(c, cookie, &error);
    // Expects tightly packed rows of 4 bytes per pixel, the layout image and copyRgb rely on; 1920
    // × 1080 needs 8294400 bytes.
    const bool ok = reply && !error && reply->size >= uint32_t(region.width()) * uint32_t(region.height()) * 4;
    std::free(reply);
    std::free(error);
    if (ok)
        m_grabbed = region.size();
    return ok;
}

QImage X11ShmScreenGrab::image() const
{
    if (m_grabbed.isEmpty())
        return QImage();
    // The image refers to the shared memory without copying. The next grab changes its pixels, and
    // it must not be used after this object is gone.
    return QImage(m_pixels, m_grabbed.width(), m_grabbed.height(), m_grabbed.width() * 4, QImage::Format_RGB32);
}

void X11ShmScreenGrab::copyRgb(uint8_t *target, size_t stride) const
{
    // Rows are packed to the width last grabbed, not to the width the segment was made for. The
    // target needs a stride of at least 3 bytes per pixel.
    const size_t sourceStride = size_t(m_grabbed.width()) * 4;
    for (int y = 0; y < m_grabbed.height(); ++y)
        xrgbRowToRgb(m_pixels + sourceStride * size_t(y), target + stride * size_t(y), m_grabbed.width());
}

// One screen copy in flight at a time: ask, learn the buffer it wants, hand one over with copy_with_damage, and
// read the damage and the stamp when the compositor has shown a frame that changed something.
#include "support/x11/OutputFrames.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wlr-screencopy-unstable-v1-client-protocol.h>

#include <algorithm>
#include <cstring>

namespace pavlune::test {

using Clock = std::chrono::steady_clock;

// Tells which rectangles of a Wayland output changed and when the change was shown. connect binds
// the needed globals; after that request and wait take turns: request starts a frame, learns the
// wanted buffer and sends the copy, and wait returns the finished frame. The listener callbacks
// run while these calls dispatch events and record their results in the shared State, which
// dispatchUntil checks through the condition it is given. State owns the connection, its objects
// and the mapped pixels.
struct OutputFrames::State {
    wl_display* display = nullptr;
    wl_shm* shm = nullptr;
    wl_output* output = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;

    zwlr_screencopy_frame_v1* frame = nullptr;
    // What the compositor asked for, then the buffer handed over (kept while the size stays).
    std::uint32_t format = 0, width = 0, height = 0, stride = 0;
    // bufferKnown means that a shared memory layout was offered, bufferDone that the list of
    // offers is complete. A list without such a layout leaves bufferKnown false, and request gives
    // up.
    bool bufferKnown = false, bufferDone = false;
    wl_buffer* buffer = nullptr;
    std::uint32_t bufferWidth = 0, bufferHeight = 0, bufferStride = 0;
    void* pixels = nullptr;
    std::size_t pixelsSize = 0;
    // The outcome of the frame in flight.
    std::vector<Rect> damage;
    std::optional<Clock::time_point> shown;
    bool failed = false;

    // The proxies go before the display, because they belong to its connection. Each check allows
    // for a connect that stopped halfway.
    ~State() {
        if (frame) zwlr_screencopy_frame_v1_destroy(frame);
        dropBuffer();
        if (manager) zwlr_screencopy_manager_v1_destroy(manager);
        if (output) wl_output_destroy(output);
        if (shm) wl_shm_destroy(shm);
        if (display) wl_display_disconnect(display);
    }
    void dropBuffer() {
        if (buffer) wl_buffer_destroy(buffer);
        if (pixels) ::munmap(pixels, pixelsSize);
        // Cleared so that neither a makeBuffer that fails afterwards nor the destructor releases
        // them a second time.
        buffer = nullptr;
        pixels = nullptr;
    }
    bool makeBuffer() {
        if (buffer && bufferWidth == width && bufferHeight == height && bufferStride == stride) return true;
        dropBuffer();
        // Widened before multiplying, so the product is not computed in 32 bits. A stride of 7680
        // and a height of 1080 give 8294400 bytes.
        pixelsSize = static_cast<std::size_t>(stride) * height;
        const int fd = ::memfd_create("pavlune-output-frames", MFD_CLOEXEC);
        if (fd < 0) return false;
        if (::ftruncate(fd, static_cast<off_t>(pixelsSize)) != 0) {
            ::close(fd);
            return false;
        }
        pixels = ::mmap(nullptr, pixelsSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) {
            // MAP_FAILED is not null, so without this reset dropBuffer would try to unmap it.
            pixels = nullptr;
            ::close(fd);
            return false;
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(pixelsSize));
        buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                           static_cast<std::int32_t>(stride), format);
        // The buffer keeps the pool's memory alive and the mapping does not need the descriptor,
        // so both can be let go here.
        wl_shm_pool_destroy(pool);
        ::close(fd);
        bufferWidth = width;
        bufferHeight = height;
        bufferStride = stride;
        return true;
    }
    // Dispatches until `done` holds or the deadline passes.
    template <typename Done>
    bool dispatchUntil(Done done, Clock::time_point deadline) {
        while (!done()) {
            // Events already queued are handled first; polling the socket for them would wait for
            // data that has been read before.
            if (wl_display_dispatch_pending(display) < 0) return false;
            if (done()) return true;
            // prepare_read refuses while events are queued, so they are dispatched until it
            // succeeds. From then on each path must end the prepared read, by reading or by
            // cancelling.
            while (wl_display_prepare_read(display) != 0) {
                if (wl_display_dispatch_pending(display) < 0) return false;
            }
            wl_display_flush(display);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                wl_display_cancel_read(display);
                return false;
            }
            pollfd p{wl_display_get_fd(display), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
                wl_display_cancel_read(display);
                // A timeout or an interrupted poll is not judged here; the next round checks the
                // condition and the deadline again.
                continue;
            }
            // This only puts events into the queue. Their callbacks run in the dispatch at the top
            // of the next round.
            if (wl_display_read_events(display) < 0) return false;
        }
        return true;
    }
};

namespace {

using State = OutputFrames::State;

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* state = static_cast<State*>(data);
    // Only the first output and the first shared memory object are bound, so on a compositor with
    // several outputs the first one announced is watched.
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !state->shm) {
        state->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && !state->output) {
        state->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && version >= 3) {
        state->manager = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 3));
    }
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{global, globalRemove};

void frameBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
                 std::uint32_t height, std::uint32_t stride) {
    auto* state = static_cast<State*>(data);
    state->format = format;
    state->width = width;
    state->height = height;
    state->stride = stride;
    state->bufferKnown = true;
}
void frameFlags(void*, zwlr_screencopy_frame_v1*, std::uint32_t) {}
void frameReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t secondsHigh, std::uint32_t secondsLow,
                std::uint32_t nanoseconds) {
    // The seconds arrive as two 32-bit halves: a high part of 1 and a low part of 5 make
    // 4294967301.
    const auto seconds = (static_cast<std::uint64_t>(secondsHigh) << 32) | secondsLow;
    // The stamp is put on the scale of steady_clock, so that it can be compared with times taken
    // from that clock.
    static_cast<State*>(data)->shown =
        Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds) +
                                                                      std::chrono::nanoseconds(nanoseconds)));
}
void frameFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<State*>(data)->failed = true; }
void frameDamage(void* data, zwlr_screencopy_frame_v1*, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                 std::uint32_t height) {
    // The event may come several times for one frame, so the rectangles are collected until
    // request clears them.
    static_cast<State*>(data)->damage.push_back({x, y, width, height});
}
// Offers of other buffer kinds are ignored, as the copy goes into shared memory.
void frameDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void frameBufferDone(void* data, zwlr_screencopy_frame_v1*) { static_cast<State*>(data)->bufferDone = true; }
// The entries are matched by position and must keep the order of the protocol's events.
const zwlr_screencopy_frame_v1_listener frameListener{frameBuffer, frameFlags,  frameReady,     frameFailed,
                                                      frameDamage, frameDmabuf, frameBufferDone};

}  // namespace

std::optional<OutputFrames::Rect> OutputFrames::Frame::centredChange(std::uint32_t minimum) const {
    // Twice the centres, so odd sizes stay exact; a pixel of rounding either way.
    const auto near = [](std::uint64_t a, std::uint64_t b) { return (a > b ? a - b : b - a) <= 2; };
    for (const auto& r : damage) {
        if (r.width >= minimum && r.height >= minimum && near(2ull * r.x + r.width, outputWidth) &&
            near(2ull * r.y + r.height, outputHeight)) {
            return r;
        }
    }
    return std::nullopt;
}

bool OutputFrames::Frame::covers(const Rect& area) const {
    // The rectangles of a damage region never overlap: their overlaps with the area add up to its size only when
    // they cover all of it.
    std::uint64_t covered = 0;
    for (const auto& r : damage) {
        const std::uint64_t left = std::max(r.x, area.x), right = std::min(r.x + r.width, area.x + area.width);
        const std::uint64_t top = std::max(r.y, area.y), bottom = std::min(r.y + r.height, area.y + area.height);
        // The comparison must come before the unsigned subtraction, which would wrap for
        // rectangles that do not meet. An area from 100 to 300 and a rectangle from 0 to 150 share
        // 150 - 100 = 50 columns.
        if (right > left && bottom > top) covered += (right - left) * (bottom - top);
    }
    // An area of zero size counts as covered, even without any damage.
    return covered >= static_cast<std::uint64_t>(area.width) * area.height;
}

std::unique_ptr<OutputFrames> OutputFrames::connect(const std::string& socket, std::string* error) {
    auto state = std::make_unique<State>();
    state->display = wl_display_connect(socket.c_str());
    if (!state->display) {
        if (error) *error = "cannot connect to " + socket;
        return nullptr;
    }
    wl_registry* registry = wl_display_get_registry(state->display);
    wl_registry_add_listener(registry, &registryListener, state.get());
    // When the round trip returns, the globals announced at the start have passed through the
    // callback, so the pointers can be checked. What was bound outlives the registry object.
    wl_display_roundtrip(state->display);
    wl_registry_destroy(registry);
    if (!state->shm || !state->output || !state->manager) {
        if (error) *error = "the compositor offers no output, shared memory or screen copies (version 3)";
        return nullptr;
    }
    return std::unique_ptr<OutputFrames>(new OutputFrames(std::move(state)));
}

OutputFrames::OutputFrames(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State.
OutputFrames::~OutputFrames() = default;

bool OutputFrames::request() {
    auto& s = *state_;
    // A frame nobody waited for to its end is dropped, so at most one is in flight. The fields are
    // reset before the new capture, or old results would satisfy the conditions at once.
    if (s.frame) zwlr_screencopy_frame_v1_destroy(s.frame);
    s.bufferKnown = s.bufferDone = s.failed = false;
    s.damage.clear();
    s.shown.reset();
    s.frame = zwlr_screencopy_manager_v1_capture_output(s.manager, 0, s.output);
    zwlr_screencopy_frame_v1_add_listener(s.frame, &frameListener, &s);
    wl_display_flush(s.display);
    if (!s.dispatchUntil([&] { return s.bufferDone || s.failed; }, Clock::now() + std::chrono::seconds(5))) return false;
    if (s.failed || !s.bufferKnown || !s.makeBuffer()) return false;
    // The compositor holds this copy back until the output has damage, and request returns without
    // waiting for it. A test therefore calls request before the action whose change it wants to
    // see.
    zwlr_screencopy_frame_v1_copy_with_damage(s.frame, s.buffer);
    wl_display_flush(s.display);
    return true;
}

std::optional<OutputFrames::Frame> OutputFrames::wait(std::chrono::milliseconds timeout) {
    auto& s = *state_;
    if (!s.frame) return std::nullopt;
    // After a timeout the frame stays in flight, and a later wait can still receive it.
    if (!s.dispatchUntil([&] { return s.shown.has_value() || s.failed; }, Clock::now() + timeout)) return std::nullopt;
    if (s.failed) return std::nullopt;
    Frame frame{*s.shown, s.damage, s.width, s.height};
    zwlr_screencopy_frame_v1_destroy(s.frame);
    // Marks the frame as used up: another wait without a new request returns nothing at once.
    s.frame = nullptr;
    return frame;
}

}  // namespace pavlune::test

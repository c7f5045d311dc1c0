// The codec-framework facade: the pjmedia codec structures and the pjlib calls that
// the pjmedia codecs of the program use, with codecs backed by spandsp (PCMU, PCMA,
// G722), libgsm (GSM), libspeex (SPEEX) and our own iLBC (platform/codecs/ilbc) and
// G.722.1 (G7221). The codec operations run on the audio threads: they allocate nothing
// and take no lock.
#pragma once

#include <cstddef>
#include <cstdint>

using pj_status_t = int;
inline constexpr pj_status_t PJ_SUCCESS = 0;

// Error numbers of the facade; pj_strerror gives their text.
inline constexpr pj_status_t PJ_EINVAL = 70004;
inline constexpr pj_status_t PJMEDIA_CODEC_EUNSUP = 220040;
inline constexpr pj_status_t PJMEDIA_CODEC_EFAILED = 220041;
inline constexpr pj_status_t PJMEDIA_CODEC_EFRMTOOSHORT = 220042;
inline constexpr pj_status_t PJMEDIA_CODEC_EPCMTOOSHORT = 220043;
inline constexpr pj_status_t PJMEDIA_CODEC_EFRMINLEN = 220044;
inline constexpr pj_status_t PJMEDIA_CODEC_EPCMFRMINLEN = 220045;

// A thread made known to the facade; one per thread, owned by the facade.
struct pj_thread_t;

struct pj_timestamp {
    std::uint64_t u64;
};

enum pjmedia_frame_type {
    PJMEDIA_FRAME_TYPE_NONE = 0,
    PJMEDIA_FRAME_TYPE_AUDIO = 1,
};

struct pjmedia_frame {
    pjmedia_frame_type type = PJMEDIA_FRAME_TYPE_NONE;
    void* buf = nullptr;
    std::size_t size = 0;  // bytes
    pj_timestamp timestamp{};
};

struct pjmedia_codec_param {
    struct {
        unsigned clock_rate;      // sampling rate of the PCM side
        unsigned rtp_clock_rate;  // the payload's RTP clock (8000 for G722)
        unsigned channel_cnt;
        std::uint32_t avg_bps;
        unsigned frm_ptime;          // ms of one codec frame
        unsigned max_rx_frame_size;  // bytes of the largest codec frame
        unsigned pcm_bits_per_sample;
    } info;
    struct {
        std::uint8_t frm_per_pkt;
        // Bit 0 of the flag word.
        unsigned vad : 1;
        unsigned cng : 1;
        unsigned penh : 1;
        unsigned plc : 1;
        unsigned reserved : 1;
    } setting;
};

struct pjmedia_codec;

struct pjmedia_codec_op {
    pj_status_t (*modify)(pjmedia_codec* codec, const pjmedia_codec_param* param);
    // Splits one payload into at most *frame_cnt codec frames pointing into the payload;
    // *frame_cnt becomes the number found (0 when the payload is shorter than a frame).
    pj_status_t (*parse)(pjmedia_codec* codec, const void* pkt, std::size_t pkt_size,
                         const pj_timestamp* timestamp, unsigned* frame_cnt,
                         pjmedia_frame frames[]);
    // PCM (16-bit samples at the clock rate) to payload; out_size is the room in bytes.
    pj_status_t (*encode)(pjmedia_codec* codec, const pjmedia_frame* input, unsigned out_size,
                          pjmedia_frame* output);
    // One parsed frame to PCM; out_size is the room in bytes.
    pj_status_t (*decode)(pjmedia_codec* codec, const pjmedia_frame* input, unsigned out_size,
                          pjmedia_frame* output);
};

struct pjmedia_codec {
    const pjmedia_codec_op* op;
    void* codec_data;  // the facade's own state
};

// Reference counted; every successful create needs one destroy.
int PjCreateCodecFramework();
void PjDestroyCodecFramework();

// An opened instance of the named codec ("PCMU", "PCMA", "G722", "GSM", "SPEEX", ...)
// for the clock rate, with its parameter record; both null (traced) when the facade has
// no such codec at that rate. The parameter record belongs to the instance.
int PjCreateCodecInstance(pjmedia_codec*& instance, const char* name, unsigned clockRate,
                          pjmedia_codec_param*& parameters);
void PjDestroyCodecInstance(pjmedia_codec* instance, pjmedia_codec_param* parameters);

// Makes the calling thread known; harmless on a known thread. The descriptor is the
// caller's registration record and is not read.
void PjRegisterThread(long descriptor[64], pj_thread_t*& thread);

// The text of a status, cut to fit size (terminated).
void pj_strerror(pj_status_t status, char* text, std::size_t size);

// The facade's log: lines of level at most the current level reach the platform trace.
int pj_log_get_level();
void pj_log_set_level(int level);
void pj_log_3(const char* sender, const char* format, ...) __attribute__((format(printf, 2, 3)));

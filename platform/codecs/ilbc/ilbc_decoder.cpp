// Runs on whichever thread decodes audio; no allocation, lock or I/O.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/codecs/ilbc/frame_bits.h"
#include "platform/codecs/ilbc/ilbc.h"
#include "platform/codecs/ilbc/lpc_filters.h"
#include "platform/codecs/ilbc/lsf.h"
#include "platform/codecs/ilbc/residual_decoder.h"

namespace nubrix::ilbc {
namespace {

constexpr int kFilterSize = kOrder + 1;

std::int16_t ToSample(float value) {
    // Clamped, then truncated toward zero, as the RFC's own program writes its output. A
    // frame of nonsense can drive the filters to infinity and beyond: NaN plays as silence.
    if (std::isnan(value)) {
        return 0;
    }
    const float clamped = std::clamp(value, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(clamped);
}

}  // namespace

CIlbcDecoder::CIlbcDecoder() : m_highPass(kHighPassOutZeros, kHighPassOutPoles) {
    Reset(kMode20);
}

void CIlbcDecoder::Reset(const CModeLayout& layout) {
    m_pLayout = &layout;
    std::memcpy(m_lsf, kLsfMean, sizeof m_lsf);
    std::fill(m_previousFilters, m_previousFilters + kMaxSubBlocks * kFilterSize, 0.0f);
    for (int s = 0; s < kMaxSubBlocks; ++s) {
        m_previousFilters[s * kFilterSize] = 1.0f;
    }
    std::fill(m_synthesisMemory, m_synthesisMemory + kOrder, 0.0f);
    m_lastLag = 20;
    m_lastConcealed = false;
    m_enhancer = CEnhancer();
    m_concealment = CConcealment();
    m_highPass = CHighPass(kHighPassOutZeros, kHighPassOutPoles);
}

std::size_t CIlbcDecoder::Decode(const std::uint8_t* frame, std::size_t bytes, std::int16_t* out,
                                 std::size_t room) {
    const CModeLayout* layout = nullptr;
    if (bytes == kFrameBytes20Ms) {
        layout = &kMode20;
    } else if (bytes == kFrameBytes30Ms) {
        layout = &kMode30;
    }
    if (layout == nullptr || frame == nullptr ||
        room < static_cast<std::size_t>(layout->blockLength)) {
        return 0;
    }
    if (layout != m_pLayout) {
        // A peer changed its frame size: the state of the other mode does not carry over.
        Reset(*layout);
    }
    CFrameParameters params;
    const bool empty = UnpackFrame(frame, *layout, params);
    // A start field outside the frame is a damaged frame, concealed as the RFC's own
    // decoder does (Appendix A.5).
    if (empty || params.start < 1 || params.start > layout->startPositions) {
        return Conceal(out, room);
    }
    float lsf[2 * kOrder];
    DequantiseLsf(params.lsf, lsf);
    if (layout->lpcSets == 2) {
        DequantiseLsf(params.lsf + 3, lsf + kOrder);
    }
    StabiliseLsf(lsf);
    if (layout->lpcSets == 2) {
        StabiliseLsf(lsf + kOrder);
    }
    float filters[kMaxSubBlocks * kFilterSize];
    InterpolateFrame(*layout, m_lsf, lsf, 1.0f, filters);
    float residual[kMaxBlock];
    DecodeResidual(params, *layout, filters, residual);
    m_concealment.Received(residual, filters + (layout->subBlocks - 1) * kFilterSize,
                           layout->blockLength);
    Synthesise(residual, filters, false, out);
    return static_cast<std::size_t>(layout->blockLength);
}

std::size_t CIlbcDecoder::Conceal(std::int16_t* out, std::size_t room) {
    const CModeLayout& layout = *m_pLayout;
    if (out == nullptr || room < static_cast<std::size_t>(layout.blockLength)) {
        return 0;
    }
    float residual[kMaxBlock];
    float filter[kFilterSize];
    m_concealment.Conceal(m_lastLag, layout.blockLength, residual, filter);
    float filters[kMaxSubBlocks * kFilterSize];
    for (int s = 0; s < layout.subBlocks; ++s) {
        std::memcpy(filters + s * kFilterSize, filter, sizeof filter);
    }
    Synthesise(residual, filters, true, out);
    return static_cast<std::size_t>(layout.blockLength);
}

void CIlbcDecoder::Synthesise(const float* residual, const float* filters, bool concealed,
                              std::int16_t* out) {
    const CModeLayout& layout = *m_pLayout;
    float speech[kMaxBlock];
    m_lastLag = m_enhancer.Process(residual, layout, m_lastConcealed, speech);
    // The enhanced excitation lags by one (20 ms) or two (30 ms) sub-blocks: so do the filters.
    const int lag = layout.frameMs == 20 ? 1 : 2;
    for (int s = 0; s < layout.subBlocks; ++s) {
        const float* a = s < lag ? m_previousFilters + (s + layout.subBlocks - lag) * kFilterSize
                                 : filters + (s - lag) * kFilterSize;
        SynthesisFilter(speech + s * kSubLength, a, kSubLength, m_synthesisMemory);
    }
    float filtered[kMaxBlock];
    m_highPass.Process(speech, layout.blockLength, filtered);
    for (int i = 0; i < layout.blockLength; ++i) {
        out[i] = ToSample(filtered[i]);
    }
    std::memcpy(m_previousFilters, filters, sizeof(float) * layout.subBlocks * kFilterSize);
    m_lastConcealed = concealed;
}

}  // namespace nubrix::ilbc

#include "platform/codecs/g7221/categorization.h"

#include "platform/codecs/g7221/g7221_tables.h"

namespace nubrix::g7221 {
namespace {

using tables::kExpectedBits;

int Clamp(int x, int low, int high) {
    return x < low ? low : (x > high ? high : x);
}

int CategoryFor(int offset, int power) {
    return Clamp((offset - power) >> 1, 0, kNoiseCategory);
}

// The largest offset whose estimated bits still reach the budget, by binary search.
int Offset(const int powers[kRegions], int budget) {
    int answer = -32;
    for (int delta = 32; delta > 0; delta >>= 1) {
        const int test = answer + delta;
        int bits = 0;
        for (int r = 0; r < kRegions; ++r) {
            bits += kExpectedBits[CategoryFor(test, powers[r])];
        }
        if (bits >= budget - 32) {
            answer = test;
        }
    }
    return answer;
}

}  // namespace

void Categorize(const int powers[kRegions], int bitsAvailable, Categorization* out) {
    // At higher rates a category costs more than its estimate.
    int budget = bitsAvailable;
    if (budget > 320) {
        budget = (((budget - 320) * 5) >> 3) + 320;
    }
    const int offset = Offset(powers, budget);

    int high[kRegions];
    int low[kRegions];
    int highBits = 0;
    for (int r = 0; r < kRegions; ++r) {
        high[r] = low[r] = CategoryFor(offset, powers[r]);
        highBits += kExpectedBits[high[r]];
    }
    int lowBits = highBits;

    // High-rate choices grow downwards from the middle, low-rate ones upwards.
    int steps[2 * kControlSteps + 2];
    int highAt = kControlSteps + 1;
    int lowAt = kControlSteps + 1;
    int chosenHigh = 0;
    int chosenLow = 0;
    for (int step = 0; step < kControlSteps; ++step) {
        if (highBits + lowBits <= 2 * budget) {
            int best = 99;
            for (int r = 0; r < kRegions; ++r) {
                if (high[r] > 0) {
                    const int v = offset - powers[r] - 2 * high[r];
                    if (v < best) {
                        best = v;
                        chosenHigh = r;
                    }
                }
            }
            steps[--highAt] = chosenHigh;
            // Every region at category 0 cannot happen at these rates; stay in bounds.
            if (high[chosenHigh] > 0) {
                highBits -= kExpectedBits[high[chosenHigh]];
                --high[chosenHigh];
                highBits += kExpectedBits[high[chosenHigh]];
            }
        } else {
            int best = -99;
            for (int r = kRegions - 1; r >= 0; --r) {
                if (low[r] < kNoiseCategory) {
                    const int v = offset - powers[r] - 2 * low[r];
                    if (v > best) {
                        best = v;
                        chosenLow = r;
                    }
                }
            }
            steps[lowAt++] = chosenLow;
            if (low[chosenLow] < kNoiseCategory) {
                lowBits -= kExpectedBits[low[chosenLow]];
                ++low[chosenLow];
                lowBits += kExpectedBits[low[chosenLow]];
            }
        }
    }
    for (int r = 0; r < kRegions; ++r) {
        out->categories[r] = high[r];
    }
    for (int i = 0; i < kControlSteps; ++i) {
        out->order[i] = steps[highAt + i];
    }
}

void ApplyControl(const Categorization& categorization, int control, int categories[kRegions]) {
    for (int r = 0; r < kRegions; ++r) {
        categories[r] = categorization.categories[r];
    }
    for (int i = 0; i < control; ++i) {
        int& category = categories[categorization.order[i]];
        category += category < kNoiseCategory ? 1 : 0;
    }
}

}  // namespace nubrix::g7221

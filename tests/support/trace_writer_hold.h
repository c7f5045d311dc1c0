// Holds the trace writer: it writes nothing while a hold lives (it is parked when the
// constructor returns), while producers go on and fill the queue. Holds may overlap;
// the end of the process writes what is queued even with one still alive.
#pragma once

namespace nubrix::test {

class CTraceWriterHold {
public:
    CTraceWriterHold();
    ~CTraceWriterHold();
    CTraceWriterHold(const CTraceWriterHold&) = delete;
    CTraceWriterHold& operator=(const CTraceWriterHold&) = delete;
};

}  // namespace nubrix::test

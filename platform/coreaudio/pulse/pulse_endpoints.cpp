/*
 * Turns the server's asynchronous sink and source queries into plain lists of endpoints. A request
 * is issued with a Query on the caller's stack, the callbacks append to it on the loop thread, and
 * Run blocks until the answer is complete and maps the outcome to an HRESULT. Listing and looking
 * up by name share these callbacks, so the rule that leaves out monitor sources holds for both.
 * Callers hold the loop's lock throughout and have checked that the connection is alive.
 */
#include "platform/coreaudio/pulse/pulse_endpoints.h"

#include <algorithm>

namespace nubrix::coreaudio {

namespace {

// Shared between the waiting caller and the callbacks. The vector belongs to the caller, and
// failed stays set once raised.
struct Query {
    std::vector<PulseEndpoint>* endpoints;
    bool failed = false;
};

// The name must not be null, as it goes straight into a string; a missing description falls back
// to it.
PulseEndpoint FromInfo(EDataFlow flow, std::uint32_t index, const char* name,
                       const char* description, const pa_sample_spec& sampleFormat,
                       const pa_channel_map& map, const pa_cvolume& volume) {
    PulseEndpoint endpoint;
    endpoint.flow = flow;
    endpoint.index = index;
    endpoint.name = name;
    endpoint.description = description != nullptr ? description : name;
    endpoint.sampleFormat = sampleFormat;
    endpoint.map = map;
    endpoint.volume = volume;
    return endpoint;
}

// Called once per sink with eol 0, then a last time with no entry: eol is positive at the end of
// the list and negative on an error.
void OnSink(pa_context* /*context*/, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<Query*>(userdata);
    if (eol < 0) {
        query->failed = true;
    }
    if (eol != 0 || info == nullptr) {
        return;
    }
    query->endpoints->push_back(FromInfo(eRender, info->index, info->name, info->description,
                                         info->sample_spec, info->channel_map, info->volume));
}

void OnSource(pa_context* /*context*/, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<Query*>(userdata);
    if (eol < 0) {
        query->failed = true;
    }
    if (eol != 0 || info == nullptr || info->monitor_of_sink != PA_INVALID_INDEX) {
        return;
    }
    query->endpoints->push_back(FromInfo(eCapture, info->index, info->name, info->description,
                                         info->sample_spec, info->channel_map, info->volume));
}

// The query is taken by reference because the callbacks fill it during the wait; its flag means
// something only after Complete returns true.
HRESULT Run(const PulseConnection& connection, pa_operation* operation, const Query& query) {
    if (!connection.Complete(operation)) {
        return AUDCLNT_E_SERVICE_NOT_RUNNING;
    }
    return query.failed ? connection.LastError() : S_OK;
}

}  // namespace

HRESULT ListPulseEndpoints(const PulseConnection& connection, EDataFlow flow,
                           std::vector<PulseEndpoint>* endpoints) {
    endpoints->clear();
    Query query{endpoints};
    HRESULT hr = S_OK;
    if (flow == eRender || flow == eAll) {
        hr = Run(connection, pa_context_get_sink_info_list(connection.Context(), &OnSink, &query),
                 query);
    }
    // Sources are asked for only if the sinks succeeded, and they append to the same vector.
    if (SUCCEEDED(hr) && (flow == eCapture || flow == eAll)) {
        hr = Run(connection,
                 pa_context_get_source_info_list(connection.Context(), &OnSource, &query), query);
    }
    if (FAILED(hr)) {
        // Drops what arrived before the error, so a failure never leaves a partial list.
        endpoints->clear();
        return hr;
    }
    std::stable_sort(endpoints->begin(), endpoints->end(),
                     [](const PulseEndpoint& a, const PulseEndpoint& b) {
                         // Relies on eRender sorting before eCapture: sink 3, sink 1 and source 0
                         // come out as sink 1, sink 3, source 0.
                         return a.flow != b.flow ? a.flow < b.flow : a.index < b.index;
                     });
    return S_OK;
}

HRESULT LookUpPulseEndpoint(const PulseConnection& connection, EDataFlow flow,
                            const std::string& name, PulseEndpoint* endpoint) {
    std::vector<PulseEndpoint> found;
    Query query{&found};
    pa_operation* operation =
        flow == eRender
            ? pa_context_get_sink_info_by_name(connection.Context(), name.c_str(), &OnSink, &query)
            : pa_context_get_source_info_by_name(connection.Context(), name.c_str(), &OnSource,
                                                 &query);
    const HRESULT hr = Run(connection, operation, query);
    if (FAILED(hr)) {
        return hr;
    }
    // The answer ended without an error but added nothing, as when the name belongs to a sink's
    // monitor, which OnSource skips.
    if (found.empty()) {
        return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    *endpoint = std::move(found.front());
    return S_OK;
}

}  // namespace nubrix::coreaudio

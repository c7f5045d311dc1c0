#include "ui/window/app_icon.h"

#include <wx/icon.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "ui/window/app_icon_data.h"

namespace {

wxBitmap FromPng(const unsigned char* data, std::size_t size) {
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
        wxImage::AddHandler(new wxPNGHandler);
    }
    wxMemoryInputStream stream(data, size);
    const wxImage image(stream, wxBITMAP_TYPE_PNG);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

}  // namespace

wxBitmap LoadAppIcon(bool large) {
    return large ? FromPng(kAppIcon32Png, kAppIcon32PngSize)
                 : FromPng(kAppIcon16Png, kAppIcon16PngSize);
}

wxIconBundle AppIconBundle() {
    wxIconBundle bundle;
    for (const bool large : {true, false}) {
        const wxBitmap bitmap = LoadAppIcon(large);
        if (bitmap.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(bitmap);
            bundle.AddIcon(icon);
        }
    }
    return bundle;
}

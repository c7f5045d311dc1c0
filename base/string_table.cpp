/*
 * Finds a fixed text by its numeric id, searching a constant table from the top.
 */
#include "base/string_table.h"

namespace {
struct StringResource {
    unsigned id;
    const char* text;
};

// The ids have gaps, so a row's position says nothing about its id. The rights notice is a format
// with one %s to fill in.
constexpr StringResource kStrings[] = {
    {IDS_ABOUTBOX, "&About ..."},
    {IDS_SOCKETS_INIT_FAILED, "Windows sockets initialization failed."},
    {IDS_PRODUCT_NAME, "Tessaly Nubrix"},
    {IDS_COMPANY_NAME, "Quillon"},
    // The maker has not given its web and support addresses yet.
    {IDS_MAKER_WEB_ADDRESS, ""},
    {IDS_FAMILY_NAME, "Tessaly"},
    {IDS_MAKER_NAME, "Quillon"},
    {IDS_SUPPORT_EMAIL, ""},
    {IDS_RIGHTS_NOTICE, "Copyright (C) %s. All rights reserved."},
    {IDS_LEGAL_WARNING,
     "Warning: this computer program is protected by copyright law and international "
     "treaties. Unauthorized reproduction or distribution of this program, or any portion "
     "of it, may result in severe civil and criminal penalties."},
};
}  // namespace

const char* LoadStringResource(unsigned id) {
    for (const auto& entry : kStrings) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    // The result is never null, so it can be used as a C string without a check.
    return "";
}

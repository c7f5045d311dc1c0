// The program's string resources, kept in one place.
#pragma once

enum StringResourceId : unsigned {
    IDS_ABOUTBOX = 101,
    IDS_SOCKETS_INIT_FAILED = 103,
    IDS_PRODUCT_NAME = 104,
    IDS_COMPANY_NAME = 106,
    IDS_MAKER_WEB_ADDRESS = 107,
    IDS_FAMILY_NAME = 108,
    IDS_MAKER_NAME = 109,
    IDS_SUPPORT_EMAIL = 115,
    IDS_RIGHTS_NOTICE = 121,
    IDS_LEGAL_WARNING = 134,
};

// The text of a string resource; an empty text for an id the program does not have.
const char* LoadStringResource(unsigned id);

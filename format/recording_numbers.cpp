// The numbers of a recording's text; see recording_numbers.h.
#include "format/recording_numbers.h"

bool read_recording_number(std::string_view text, uint64_t max, uint64_t &value) {
    // A recording writes every number as printf's %u does: no other spelling
    // of it may pass, or the board and the game could read one line two ways.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) {
        return false;
    }
    uint64_t read = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') {
            return false;
        }
        uint64_t digit = static_cast<uint64_t>(ch - '0');
        if (digit > max || read > (max - digit) / 10) {
            return false;
        }
        read = read * 10 + digit;
    }
    value = read;
    return true;
}

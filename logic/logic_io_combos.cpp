// The configuration dialogs' logic combos.
#include <cstdio>
#include <string>

#include "logic/logic_io.h"
#include "platform/win32/text.h"

namespace {

// Fills the drop-down lists of the logic settings and selects the row that matches the stored
// setting, falling back to row 0 when nothing matches. The input and output lists share one
// routine and identify a row by a number packed from device slot and line, while the GPIO and
// protocol lists are matched by text. Rows are appended; nothing here empties a box first.
constexpr const char* kNoneText = "(None)";
// The longest input or output entry, in UTF-16 units.
constexpr std::size_t kEntryUnits = 79;

constexpr const char* kLogicProtocols[] = {
    kNoneText,
    "Standard (Activation/In-Use Tally)",
    "Type A Telephone Interface",
    "Type B Telephone Interface",
};

}  // namespace

void CLogicIo::FillInputCombo(ILogicComboBox& comboBox, std::int32_t storedSelection) {
    FillSelectionCombo(comboBox, storedSelection, "Input %d on %s", m_inputCount);
}

void CLogicIo::FillOutputCombo(ILogicComboBox& comboBox, std::int32_t storedSelection) {
    FillSelectionCombo(comboBox, storedSelection, "Output %d on %s", m_outputCount);
}

void CLogicIo::FillSelectionCombo(ILogicComboBox& comboBox, std::int32_t storedSelection,
                                  const char* format, const std::int32_t* counts) {
    comboBox.SetItemData(comboBox.AddString(kNoneText), kNoLogicSelection);
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_deviceKind[i] == kNoDevice) {
            continue;
        }
        for (std::int32_t j = 0; j < counts[i]; ++j) {
            // The first call only measures. Its length excludes the terminator, so the buffer gets
            // one byte more and is trimmed after the second call.
            const int size = std::snprintf(nullptr, 0, format, j, m_deviceName[i].c_str());
            std::string text(static_cast<std::size_t>(size) + 1, '\0');
            std::snprintf(text.data(), text.size(), format, j, m_deviceName[i].c_str());
            text.resize(static_cast<std::size_t>(size));
            std::string entry;
            nubrix::text::CopyCut(text, kEntryUnits, &entry);
            comboBox.SetItemData(comboBox.AddString(entry), i * 256 + j);
        }
    }
    comboBox.SetCurSel(0);
    if (comboBox.GetCount() == 1) {
        comboBox.EnableWindow(false);
        return;
    }
    for (int k = 0; k < comboBox.GetCount(); ++k) {
        // A stored code whose device is gone matches no row and leaves row 0 selected.
        if (comboBox.GetItemData(k) == storedSelection) {
            comboBox.SetCurSel(k);
            break;
        }
    }
}

void CLogicIo::FillGpioDeviceCombo(ILogicComboBox& comboBox, const std::string& storedName) {
    comboBox.SetItemData(comboBox.AddString(kNoneText), kNoLogicSelection);
    m_advantechGpio.AddToDeviceList(comboBox);
    m_cmedia.AddToDeviceList(comboBox);
    const int found = comboBox.FindStringExact(storedName);
    comboBox.SetCurSel(found != ILogicComboBox::kNotFound ? found : 0);
}

void CLogicIo::FillLogicProtocolCombo(ILogicComboBox& comboBox, const std::string& storedText) {
    int selected = ILogicComboBox::kNotFound;
    for (const char* protocol : kLogicProtocols) {
        const int index = comboBox.AddString(protocol);
        if (selected == ILogicComboBox::kNotFound && storedText == protocol) {
            selected = index;
        }
    }
    comboBox.SetCurSel(selected != ILogicComboBox::kNotFound ? selected : 0);
}

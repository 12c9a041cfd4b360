/*
 * Keeps numbered texts as tagged children of a list node. A child saves its id and then its text,
 * and must load them in the same order.
 */
#include "web/RemoteSetting.h"

#include <memory>
#include <utility>

namespace {
constexpr uint8_t RemoteSettingTag = 10;
}

TRemoteSetting::TRemoteSetting() {
    Persistent = true;
    Tag = RemoteSettingTag;
}

TRemoteSetting::TRemoteSetting(int32_t id, std::string value) : TRemoteSetting() {
    SettingId = id;
    SettingValue = std::move(value);
}

void TRemoteSetting::SaveToFile(TextFile& f) {
    WriteInteger(f, SettingId);
    WriteString(f, SettingValue);
}

void TRemoteSetting::LoadFromFile(TextFile& f) {
    SettingId = ReadInteger(f);
    SettingValue = ReadString(f);
}

TRemoteSettingLst::TRemoteSettingLst() {
    Persistent = true;
    Tag = RemoteSettingTag;
}

void TRemoteSettingLst::LoadChild(TextFile& f, uint8_t tag) {
    // Only children with this tag are loaded; for another tag nothing is read here.
    if (tag != RemoteSettingTag) return;
    AddLoadedChild<TRemoteSetting>(f);
}

void TRemoteSettingLst::ClearAll() {
    // Relies on a deleted child unlinking itself, which moves FirstChild on; without that the loop
    // would not end.
    while (FirstChild)
        delete FirstChild;
}

void TRemoteSettingLst::Append(int32_t id, std::string value) {
    AddChild(new TRemoteSetting(id, std::move(value)));
}

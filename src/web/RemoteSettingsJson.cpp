/*
 * Turns a JSON description into the content of a settings file and rejects whatever it does not
 * recognise. Small converters each check one value and throw a Failure that names it; the readers
 * for the top level and the product node call them and fill the object in place. The public
 * function catches the Failure and returns its reason with a null result, so a caller gets no
 * half-filled object. Unknown keys are errors too, which brings a misspelt name to light where it
 * would otherwise leave a default in place.
 */
#include "web/RemoteSettingsJson.h"

#include "core/Format.h"
#include "platform/Clock.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <map>

namespace {
// Not derived from std::exception: a handler for those would miss it, and the handler in
// RemoteSettingsFromJson catches nothing else.
struct Failure {
    std::string reason;
};

[[noreturn]] void Fail(const std::string& reason) {
    throw Failure{reason};
}

int32_t Whole(const QJsonValue& v, const std::string& what) {
    // The number must survive the trip to int32_t and back: 3.0 passes, 3.5 becomes 3 and is
    // refused. A missing value is no number and fails as well.
    if (!v.isDouble() || v.toDouble() != double(int32_t(v.toDouble())))
        Fail(what + " must be a whole number");
    return int32_t(v.toDouble());
}

std::string Text(const QJsonValue& v, const std::string& what) {
    if (!v.isString()) Fail(what + " must be text");
    return v.toString().toStdString();
}

bool Flag(const QJsonValue& v, const std::string& what) {
    if (!v.isBool()) Fail(what + " must be true or false");
    return v.toBool();
}

double Date(const QJsonValue& v, const std::string& what) {
    // A number is taken as it stands, as an already encoded date-time.
    if (v.isDouble()) return v.toDouble();
    const QDate date = QDate::fromString(v.toString(), Qt::ISODate);
    // A value that is no string gives an empty text above and so an invalid date; both tests lead
    // to the same message.
    if (!v.isString() || !date.isValid()) Fail(what + " must be a date YYYY-MM-DD or a number");
    return Clock::Encode(date.year(), date.month(), date.day());
}

QJsonArray List(const QJsonValue& v, const std::string& what) {
    if (!v.isArray()) Fail(what + " must be a list");
    return v.toArray();
}

// A list that may be left out.
QJsonArray OptionalList(const QJsonObject& o, const char* key) {
    // Only a missing key counts as left out; an explicit null goes to List and fails. The key also
    // serves as the name in the message.
    return o[key].isUndefined() ? QJsonArray() : List(o[key], key);
}

std::array<uint8_t, 4> Octets(const QJsonValue& v) {
    const std::string text = Text(v, "a spoof range address");
    // Checked before the split, because std::stoi throws exceptions of its own on bad text, and
    // those are not a Failure.
    if (!IsDottedQuad(text)) Fail("not a dotted IPv4 address: " + text);
    std::array<uint8_t, 4> octets{};
    size_t start = 0;
    for (uint8_t& o : octets) {
        const size_t dot = text.find('.', start);
        o = uint8_t(std::stoi(text.substr(start, dot - start)));
        start = dot + 1;
    }
    return octets;
}

uint8_t Unit(const QJsonValue& v) {
    static const std::map<QString, uint8_t> names = {{"bytes", 0}, {"KB", 1}, {"MB", 2}};
    // Names must match in case: "MB" gives 2, but "mb" falls through to Whole and fails there. The
    // numbers 0 to 2 are accepted as well, and a missing unit means bytes.
    if (v.isString() && names.count(v.toString())) return names.at(v.toString());
    const int32_t unit = v.isUndefined() ? 0 : Whole(v, "unit");
    if (unit < 0 || unit > 2) Fail("unit must be \"bytes\", \"KB\" or \"MB\"");
    return uint8_t(unit);
}

// Looks up each given name in a table of setters, which check the type and store the value; fields
// that are not named keep their defaults.
void ReadProduct(const QJsonObject& product, TDataVandrel& f) {
    using Setter = std::function<void(const QJsonValue&, const std::string&)>;
    auto whole = [](int32_t& field) -> Setter {
        return [&field](const QJsonValue& v, const std::string& name) { field = Whole(v, name); };
    };
    auto text = [](std::string& field) -> Setter {
        return [&field](const QJsonValue& v, const std::string& name) { field = Text(v, name); };
    };
    auto flag = [](bool& field) -> Setter {
        return [&field](const QJsonValue& v, const std::string& name) { field = Flag(v, name); };
    };
    // The setters hold references into f, so the table has to be built anew for each call. A
    // static one would go on writing to the object of the first call.
    const std::map<QString, Setter> fields = {
        {"NewestMajor", whole(f.NewestMajor)},
        {"NewestMinor", whole(f.NewestMinor)},
        {"UseCounterUrl", text(f.UseCounterUrl)},
        {"InstallCounterUrl", text(f.InstallCounterUrl)},
        {"UseCounterMinutes", whole(f.UseCounterMinutes)},
        {"CountersEnabled", flag(f.CountersEnabled)},
        {"RemoteSettingsUrl1", text(f.RemoteSettingsUrl1)},
        {"RemoteSettingsUrl2", text(f.RemoteSettingsUrl2)},
        {"RemoteSettingsUrl3", text(f.RemoteSettingsUrl3)},
        {"RemoteSettingsStartDelay", whole(f.RemoteSettingsStartDelay)},
        {"RemoteSettingsInterval", whole(f.RemoteSettingsInterval)},
        {"RemoteSettingsRetry", whole(f.RemoteSettingsRetry)},
        {"InstallerUrl1", text(f.InstallerUrl1)},
        {"InstallerUrl2", text(f.InstallerUrl2)},
        {"HoldOffUntil",
         [&f](const QJsonValue& v, const std::string& name) { f.HoldOffUntil = Date(v, name); }},
        {"HoldOffCounters", flag(f.HoldOffCounters)},
        {"HoldOffRemoteSettings", flag(f.HoldOffRemoteSettings)},
    };
    for (auto it = product.begin(); it != product.end(); ++it) {
        const auto field = fields.find(it.key());
        if (field == fields.end()) Fail("unknown product field " + it.key().toStdString());
        field->second(it.value(), it.key().toStdString());
    }
}

void Read(const QJsonObject& top, RemoteSettingsFile& s) {
    static const QStringList known = {"version", "product", "spoofRanges", "dangerousExtensions",
                                      "fileTypes"};
    // Keys are checked before any value is read, so an unknown key is reported ahead of other
    // mistakes.
    for (const QString& key : top.keys())
        if (!known.contains(key)) Fail("unknown key " + key.toStdString());
    // The version is required: a missing key is no list and fails here. Whether it suits this
    // program is not tested.
    const QJsonArray version = List(top["version"], "version");
    if (version.size() != 2) Fail("version must be [major, minor]");
    s.major = Whole(version[0], "version");
    s.minor = Whole(version[1], "version");
    if (!top["product"].isUndefined()) {
        if (!top["product"].isObject()) Fail("product must be an object");
        ReadProduct(top["product"].toObject(), s.fields);
    }
    for (const QJsonValue& range : OptionalList(top, "spoofRanges")) {
        const QJsonArray pair = List(range, "a spoof range");
        if (pair.size() != 2) Fail("a spoof range must be [first, last]");
        s.spoofRanges.emplace_back(Octets(pair[0]), Octets(pair[1]));
    }
    for (const QJsonValue& e : OptionalList(top, "dangerousExtensions"))
        s.dangerousExtensions.push_back(Text(e, "a dangerous extension"));
    for (const QJsonValue& t : OptionalList(top, "fileTypes")) {
        if (!t.isObject()) Fail("a file type must be an object");
        const QJsonObject o = t.toObject();
        for (const QString& key : o.keys())
            if (!QStringList{"description", "minimum", "maximum", "unit", "extensions"}.contains(
                    key))
                Fail("unknown file type key " + key.toStdString());
        RemoteFileType type;
        // Description and extensions are required, though the list may be empty; the limits and
        // the unit fall back to 0.
        type.description = Text(o["description"], "description");
        type.minimum = o["minimum"].isUndefined() ? 0 : Whole(o["minimum"], "minimum");
        type.maximum = o["maximum"].isUndefined() ? 0 : Whole(o["maximum"], "maximum");
        type.unit = Unit(o["unit"]);
        for (const QJsonValue& e : List(o["extensions"], "extensions"))
            type.extensions.push_back(Text(e, "an extension"));
        s.fileTypes.push_back(std::move(type));
    }
}
} // namespace

std::unique_ptr<RemoteSettingsFile> RemoteSettingsFromJson(const QByteArray& json,
                                                           std::string& error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A null document means that parsing failed, and only then does parseError hold a useful
    // reason and offset.
    if (document.isNull()) {
        error = "not JSON: " + parseError.errorString().toStdString() + " at offset " +
                std::to_string(parseError.offset);
        return nullptr;
    }
    // An array is valid JSON too, so the top level needs a test of its own.
    if (!document.isObject()) {
        error = "the description must be a JSON object";
        return nullptr;
    }
    auto settings = std::make_unique<RemoteSettingsFile>();
    try {
        // Read fills the object step by step; if it throws, the unique_ptr frees the partial
        // result. On success error is left untouched.
        Read(document.object(), *settings);
    } catch (const Failure& f) {
        error = f.reason;
        return nullptr;
    }
    return settings;
}

/*
 * Turns D-Bus values into maps of standard types, so that the report texts can be built without
 * Qt. managedObjects walks the nested reply level by level and hands each interface's properties
 * to plainProperties, which converts them one by one through plainValue. A value of an unhandled
 * type is dropped on its own, while a reply of the wrong shape gives no tree at all. Nothing is
 * kept between calls.
 */
#include "tools/bluetooth-report/BlueZBus.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QVariant>

namespace kestrovane::bluetooth_report {

namespace {

std::optional<PropertyValue> plainValue(const QVariant &value) {
    // Integers all end up as int64_t, so a percentage sent as a byte is found by the same lookup
    // as one sent as an int.
    switch (value.metaType().id()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong: return static_cast<int64_t>(value.toLongLong());
    case QMetaType::ULongLong: return static_cast<int64_t>(value.toULongLong());
    case QMetaType::Double: return value.toDouble();
    case QMetaType::QString: return value.toString().toStdString();
    default: break;
    }
    // QDBusObjectPath has no QMetaType constant to use as a case label, so its type is compared at
    // run time.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path().toStdString();
    }
    return std::nullopt;   // arrays and dictionaries: nothing the report uses
}

} // namespace

Properties plainProperties(const QVariantMap &properties) {
    Properties plain;
    int count = 0;
    for (auto it = properties.cbegin(); it != properties.cend() && count < maxProperties; ++it, ++count) {
        // A dropped value still counts towards maxProperties.
        if (auto value = plainValue(it.value())) plain.emplace(it.key().toStdString(), std::move(*value));
    }
    return plain;
}

std::optional<ObjectTree> managedObjects(const QDBusMessage &reply) {
    // Checked before any extraction, because the reads below take these types in this order
    // without testing them.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{oa{sa{sv}}}") ||
        reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    ObjectTree tree;
    const auto argument = reply.arguments().at(0).value<QDBusArgument>();
    argument.beginMap();
    // Entries past the bounds are still stepped over, so the reader stays in step with the reply.
    for (int objects = 0; !argument.atEnd(); ++objects) {
        argument.beginMapEntry();
        QDBusObjectPath path;
        argument >> path;
        Interfaces interfaces;
        argument.beginMap();
        for (int count = 0; !argument.atEnd(); ++count) {
            argument.beginMapEntry();
            QString name;
            QVariantMap properties;
            argument >> name >> properties;
            argument.endMapEntry();
            if (count < maxInterfaces) interfaces.emplace(name.toStdString(), plainProperties(properties));
        }
        argument.endMap();
        argument.endMapEntry();
        if (objects < maxObjects) tree.emplace(path.path().toStdString(), std::move(interfaces));
    }
    argument.endMap();
    return tree;
}

} // namespace kestrovane::bluetooth_report

#include "watch/application_bus.h"

#include "engine_bridge/engine_errors.h"
#include "watch/outside_entry.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QUrl>

namespace {

QList<QUrl> urlsOf(const QStringList& uris)
{
    QList<QUrl> urls;
    urls.reserve(uris.size());
    for (const QString& uri : uris)
        urls.append(QUrl(uri));
    return urls;
}

QStringList stringsOf(const QVariant& value)
{
    QVariant v = value;
    if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument arg = v.value<QDBusArgument>();
        QStringList list;
        if (arg.currentType() == QDBusArgument::ArrayType)
            arg >> list;
        return list;
    }
    if (v.userType() == QMetaType::QStringList)
        return v.toStringList();
    if (v.userType() == QMetaType::QString)
        return {v.toString()};
    return {};
}

} // namespace

ApplicationBus::ApplicationBus(QObject* parent) : QObject(parent) {}

QStringList ApplicationBus::urisOfParameter(const QVariantList& parameter)
{
    QStringList uris;
    for (const QVariant& v : parameter)
        uris += stringsOf(v);
    return uris;
}

void ApplicationBus::takeActivationToken(const QVariantMap& platform_data)
{
    // The launcher's token lets a Wayland compositor raise our window for
    // this request; Qt takes it from the environment (and clears it) when the
    // window asks to be activated. Only a plausible token is taken.
    const QString token = platform_data.value(QStringLiteral("activation-token")).toString();
    if (token.isEmpty() || token.size() > 256)
        return;
    for (const QChar c : token)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return;
    qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
}

void ApplicationBus::Activate(const QVariantMap& platform_data)
{
    takeActivationToken(platform_data);
    外からの入口::窓を前に出す();
}

void ApplicationBus::Open(const QStringList& uris, const QVariantMap& platform_data)
{
    takeActivationToken(platform_data);
    外からの入口::届ける(urlsOf(uris), false);
}

void ApplicationBus::ActivateAction(const QString& action_name, const QVariantList& parameter,
                                    const QVariantMap& platform_data)
{
    if (action_name != QLatin1String(kConvertAction)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("unknown action: %1").arg(action_name.left(100)));
        return;
    }
    // The stand-in for the Services request: only local files are read.
    const QList<QUrl> files = 外からの入口::ファイルだけ(urlsOf(urisOfParameter(parameter)));
    writeDiagnostic(QStringLiteral("サービスの受け口: 呼ばれた（型 %1種・ファイル %2件）")
                        .arg(parameter.size())
                        .arg(files.size()));
    if (files.isEmpty()) {
        if (calledFromDBus())
            sendErrorReply(QString::fromLatin1(kNoFilesError), QStringLiteral("PDFが見つかりませんでした。"));
        return;
    }
    takeActivationToken(platform_data);
    外からの入口::届ける(files, true);
}

/*
 * Takes application calls arriving over D-Bus and passes them to the outside entry, which raises
 * the window or receives the URLs. Each of the three entry points checks the caller's user first
 * and stores the activation token just before handing over, because the token has to be in the
 * environment by the time a window asks to be activated. The same methods can be called directly
 * within the process; then the user check passes and no error reply is sent.
 */
#include "watch/application_bus.h"

#include "engine_bridge/engine_errors.h"
#include "watch/outside_entry.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUrl>

#include <unistd.h>

namespace {

QList<QUrl> urlsOf(const QStringList& uris)
{
    QList<QUrl> urls;
    urls.reserve(uris.size());
    for (const QString& uri : uris)
        urls.append(QUrl(uri));
    return urls;
}

// Unwraps one level of D-Bus variant, then reads a still marshalled array, a string list or a
// single string. Any other type yields an empty list, so an unsuitable parameter adds nothing.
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

namespace {
// Shared by the whole process; while it is empty, the real user id from getuid() applies.
std::optional<uint> ownUidForTesting;
} // namespace

ApplicationBus::ApplicationBus(QObject* parent) : QObject(parent) {}

void ApplicationBus::setOwnUidForTesting(std::optional<uint> uid)
{
    ownUidForTesting = uid;
}

// When this returns false over D-Bus the error reply has already been sent, so the caller must
// simply return and not answer again.
bool ApplicationBus::callerIsOurUser()
{
    if (!calledFromDBus())
        return true;
    const QString sender = message().service();
    QDBusConnectionInterface* daemon = connection().interface();
    // Without a bus interface the reply stays invalid, just as after a failed lookup, and an
    // invalid reply is refused: a caller whose user cannot be established does not get in.
    const QDBusReply<uint> uid = daemon ? daemon->serviceUid(sender) : QDBusReply<uint>();
    const uint own = ownUidForTesting.value_or(uint(::getuid()));
    if (uid.isValid() && uid.value() == own)
        return true;
    writeDiagnostic(QStringLiteral("外からの入口: 別のユーザーからの呼び出しを断った（%1, uid %2）")
                        .arg(sender.left(100), uid.isValid() ? QString::number(uid.value()) : QStringLiteral("不明")));
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("calls are taken only from the user running Orisca"));
    return false;
}

QStringList ApplicationBus::urisOfParameter(const QVariantList& parameter)
{
    QStringList uris;
    // Flattens the parameters in order: a string "a" followed by a list of "b" and "c" gives a, b,
    // c.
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
    // Only visible ASCII without blanks passes, so toLatin1() below loses nothing and no control
    // character or NUL reaches the environment. One bad character rejects the whole token and
    // leaves the variable as it was.
    for (const QChar c : token)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return;
    qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
}

void ApplicationBus::Activate(const QVariantMap& platform_data)
{
    if (!callerIsOurUser())
        return;
    takeActivationToken(platform_data);
    外からの入口::窓を前に出す();
}

void ApplicationBus::Open(const QStringList& uris, const QVariantMap& platform_data)
{
    if (!callerIsOurUser())
        return;
    takeActivationToken(platform_data);
    外からの入口::届ける(urlsOf(uris), false);
}

void ApplicationBus::ActivateAction(const QString& action_name, const QVariantList& parameter,
                                    const QVariantMap& platform_data)
{
    if (!callerIsOurUser())
        return;
    if (action_name != QLatin1String(kConvertAction)) {
        // An error reply needs a D-Bus message to answer, so a direct call with an unknown action
        // just returns.
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("unknown action: %1").arg(action_name.left(100)));
        return;
    }
    // The stand-in for the Services request: only local files are read.
    const QList<QUrl> files = 外からの入口::ファイルだけ(urlsOf(urisOfParameter(parameter)));
    // Logged before the empty check, so requests without usable files leave a trace too. One
    // parameter holding three URIs, two of which pass the filter, logs 1 and 2.
    writeDiagnostic(QStringLiteral("サービスの受け口: 呼ばれた（型 %1種・ファイル %2件）")
                        .arg(parameter.size())
                        .arg(files.size()));
    if (files.isEmpty()) {
        if (calledFromDBus())
            sendErrorReply(QString::fromLatin1(kNoFilesError), QStringLiteral("PDFが見つかりませんでした。"));
        return;
    }
    // Taken only once there are files to deliver, so a refused request leaves the environment
    // untouched.
    takeActivationToken(platform_data);
    外からの入口::届ける(files, true);
}

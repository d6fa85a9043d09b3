#pragma once
// LiveViewModel: everything the compact brell shows of one live event — the
// notch line's title and status icon, the trailing indicator, the others
// badge, the detail line and the approval row. One object per shown event:
// when another event becomes live the old object stops following the store,
// so the view that fades out keeps showing what it showed.

#include "Model/BrellEvent.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class BrellState;

class LiveViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the brell's view model")

public:
    // QML reaches enumerators only by names that start with a capital.
    enum class Icon { Spinner, Pulse, Symbol };
    Q_ENUM(Icon)
    enum class Trailing { Running, Text, Symbol };
    Q_ENUM(Trailing)
    enum class Running { Plan, Elapsed, Progress };
    Q_ENUM(Running)
    enum class Answer { Deny, Always, Allow };
    Q_ENUM(Answer)

    Q_PROPERTY(QString eventId READ eventId CONSTANT)
    Q_PROPERTY(QString title MEMBER m_title NOTIFY changed)
    // The width the compact lines are laid out in: the live brell's width at
    // rest inside its content insets, whatever a spring draws meanwhile, so
    // the title is cut once for the width it will have.
    Q_PROPERTY(qreal lineWidth MEMBER m_lineWidth NOTIFY changed)
    Q_PROPERTY(QString source MEMBER m_source NOTIFY changed)
    Q_PROPERTY(Icon icon MEMBER m_icon NOTIFY changed)
    Q_PROPERTY(QString iconSymbol MEMBER m_iconSymbol NOTIFY changed)
    Q_PROPERTY(QColor iconColor MEMBER m_iconColor NOTIFY changed)

    Q_PROPERTY(Trailing trailing MEMBER m_trailing NOTIFY changed)
    Q_PROPERTY(QString trailingText MEMBER m_trailingText NOTIFY changed)
    Q_PROPERTY(QColor trailingColor MEMBER m_trailingColor NOTIFY changed)
    Q_PROPERTY(QString trailingSymbol MEMBER m_trailingSymbol NOTIFY changed)
    Q_PROPERTY(int subagents MEMBER m_subagents NOTIFY changed)
    Q_PROPERTY(QString subagentsTooltip MEMBER m_subagentsTooltip NOTIFY changed)
    Q_PROPERTY(Running running MEMBER m_running NOTIFY changed)
    Q_PROPERTY(double ringValue MEMBER m_ringValue NOTIFY changed)
    Q_PROPERTY(QColor ringColor MEMBER m_ringColor NOTIFY changed)
    Q_PROPERTY(QString runningText MEMBER m_runningText NOTIFY changed)
    Q_PROPERTY(QString runningTooltip MEMBER m_runningTooltip NOTIFY changed)

    Q_PROPERTY(int others MEMBER m_others NOTIFY changed)
    Q_PROPERTY(QString othersText MEMBER m_othersText NOTIFY changed)
    Q_PROPERTY(QString othersTooltip MEMBER m_othersTooltip NOTIFY changed)

    Q_PROPERTY(bool showsDetail MEMBER m_showsDetail NOTIFY changed)
    Q_PROPERTY(QString detail MEMBER m_detail NOTIFY changed)

    Q_PROPERTY(bool asking MEMBER m_asking NOTIFY changed)
    Q_PROPERTY(QString risk MEMBER m_risk NOTIFY changed)
    Q_PROPERTY(QString approvalText MEMBER m_approvalText NOTIFY changed)
    Q_PROPERTY(bool hasDiff MEMBER m_hasDiff NOTIFY changed)
    Q_PROPERTY(bool diffNewFile MEMBER m_diffNewFile NOTIFY changed)
    Q_PROPERTY(QString diffNewText MEMBER m_diffNewText NOTIFY changed)
    Q_PROPERTY(QString diffAddedText MEMBER m_diffAddedText NOTIFY changed)
    Q_PROPERTY(QString diffRemovedText MEMBER m_diffRemovedText NOTIFY changed)
    // Rows of {sign, text, kind} with kind "removed", "added" or "context".
    Q_PROPERTY(QVariantList diffRows MEMBER m_diffRows NOTIFY changed)
    Q_PROPERTY(QString diffMore MEMBER m_diffMore NOTIFY changed)
    Q_PROPERTY(bool canAlways MEMBER m_canAlways NOTIFY changed)
    Q_PROPERTY(bool risky MEMBER m_risky NOTIFY changed)
    Q_PROPERTY(QString denyTooltip MEMBER m_denyTooltip NOTIFY changed)
    Q_PROPERTY(QString alwaysTooltip MEMBER m_alwaysTooltip NOTIFY changed)
    Q_PROPERTY(QString allowTooltip MEMBER m_allowTooltip NOTIFY changed)
    Q_PROPERTY(QString allowLabel MEMBER m_allowLabel NOTIFY changed)

    static constexpr int diffPreviewLines = 6;

    LiveViewModel(BrellState &state, const QString &eventId, QObject *parent = nullptr);

    QString eventId() const { return m_eventId; }

    struct Context {
        bool showsDetail = false;
        bool asking = false;
        qsizetype others = 0;
        qreal lineWidth = 0;
    };
    // Takes the event as the store holds it now.
    void follow(const BrellEvent &event, const Context &context);
    // The view that shows this object is on its way out: nothing changes any more.
    void freeze();

    // The approval buttons: answers the store's pending request for this event.
    Q_INVOKABLE void answer(LiveViewModel::Answer answer);

Q_SIGNALS:
    void changed();

private:
    void evaluate();
    void scheduleTicks();

    QPointer<BrellState> m_state;
    const QString m_eventId;
    BrellEvent m_event;
    Context m_context;
    bool m_frozen = false;
    // ElapsedText ticks every second, WaitingText every 15 seconds.
    QTimer m_tick;

    QString m_title;
    qreal m_lineWidth = 0;
    QString m_source;
    Icon m_icon = Icon::Symbol;
    QString m_iconSymbol;
    QColor m_iconColor;
    Trailing m_trailing = Trailing::Text;
    QString m_trailingText;
    QColor m_trailingColor;
    QString m_trailingSymbol;
    int m_subagents = 0;
    QString m_subagentsTooltip;
    Running m_running = Running::Elapsed;
    double m_ringValue = 0;
    QColor m_ringColor;
    QString m_runningText;
    QString m_runningTooltip;
    int m_others = 0;
    QString m_othersText;
    QString m_othersTooltip;
    bool m_showsDetail = false;
    QString m_detail;
    bool m_asking = false;
    QString m_risk;
    QString m_approvalText;
    bool m_hasDiff = false;
    bool m_diffNewFile = false;
    QString m_diffNewText;
    QString m_diffAddedText;
    QString m_diffRemovedText;
    QVariantList m_diffRows;
    QString m_diffMore;
    bool m_canAlways = false;
    bool m_risky = false;
    QString m_denyTooltip;
    QString m_alwaysTooltip;
    QString m_allowTooltip;
    QString m_allowLabel;
};

#pragma once
// EventListModel: the rows of the expanded panel's Activity and Agents lists,
// one per event, with every text, colour and button of an event row worked
// out from the store at a given moment.

#include "Notch/LiveViewModel.h"
#include "Notch/RowListModel.h"

#include <QColor>
#include <QDateTime>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class BrellState;

class EventListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the expanded panel's view model")
public:
    enum Role {
        IdRole = Qt::UserRole,
        TitleRole,
        SubtitleRole,
        SubtitleWrapsRole,
        IconRole,
        IconSymbolRole,
        IconColorRole,
        ProjectRole,
        ProjectTextRole,
        ProjectChipRole,
        MutedRole,
        MutedTooltipRole,
        PlanTextRole,
        PlanDoneRole,
        PlanTooltipRole,
        ContextTextRole,
        ContextWarnRole,
        RingRole,
        RingValueRole,
        RingColorRole,
        AskingRole,
        RiskRole,
        CanAlwaysRole,
        RiskyRole,
        DenyTooltipRole,
        AlwaysTooltipRole,
        AllowTooltipRole,
        AllowLabelRole,
        HasDiffRole,
        DiffNewFileRole,
        DiffNewTextRole,
        DiffAddedTextRole,
        DiffRemovedTextRole,
        DiffRowsRole,
        DiffMoreRole,
        TimeTextRole,
        StaleRole,
        CanOpenRole,
        OpenHelpRole,
        UrlTextRole,
        CanMuteRole,
        MuteSymbolRole,
        MuteHelpRole,
        SubagentsRole,
        SubagentsMoreRole,
    };
    Q_ENUM(Role)

    static constexpr int diffPreviewLines = 10;
    static constexpr int subagentLines = 4;

    // What one row shows.
    struct Row {
        QString id;
        QString title;
        QString subtitle;
        // A successful agent event's subtitle may take two lines, cut at the tail.
        bool subtitleWraps = false;
        LiveViewModel::Icon icon = LiveViewModel::Icon::Symbol;
        QString iconSymbol;
        QColor iconColor;
        // The project as sent, for the mute action; projectText is what shows.
        QString project;
        QString projectText;
        bool projectChip = false;
        bool muted = false;
        QString mutedTooltip;
        // Empty: no plan chip.
        QString planText;
        bool planDone = false;
        QString planTooltip;
        // Empty: no context chip.
        QString contextText;
        bool contextWarn = false;
        bool ring = false;
        double ringValue = 0;
        QColor ringColor;
        bool asking = false;
        QString risk;
        bool canAlways = false;
        bool risky = false;
        QString denyTooltip;
        QString alwaysTooltip;
        QString allowTooltip;
        QString allowLabel;
        bool hasDiff = false;
        bool diffNewFile = false;
        QString diffNewText;
        QString diffAddedText;
        QString diffRemovedText;
        QVariantList diffRows;
        QString diffMore;
        QString timeText;
        bool stale = false;
        bool canOpen = false;
        QString openHelp;
        // An address the row does not open (not http or https), as text.
        QString urlText;
        bool canMute = false;
        QString muteSymbol;
        QString muteHelp;
        // {type, activity, duration} for the first few active subagents.
        QVariantList subagents;
        QString subagentsMore;

        const QString &key() const { return id; }
        bool operator==(const Row &) const = default;
    };

    // The row of one event as the store holds it at `now`.
    static Row row(const BrellState &state, const BrellEvent &event, const QDateTime &now, const QSet<QString> &muted);

    explicit EventListModel(QObject *parent = nullptr);

    // Shows these events, changing only what differs.
    void setEvents(
        const BrellState &state, const QList<BrellEvent> &events, const QDateTime &now, const QSet<QString> &muted);
    const QList<Row> &rows() const { return m_rows; }
    // Whether a window of an event's app can be brought to the front; rows of
    // events it says no for offer no "Go to terminal". Unset, all do.
    void setReachable(std::function<bool(const QString &app)> reachable) { m_reachable = std::move(reachable); }
    // Whether "Go to terminal" has somewhere to go: the sender's application,
    // or a tmux pane whose terminal is found then.
    static bool hasTerminal(const BrellEvent &event);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
    std::function<bool(const QString &app)> m_reachable;
};

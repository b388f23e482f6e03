// A dialog of its own holding the alert's texts and a 300 × 20 bar: busy until a total is known.
#include "platform/qt/QtProgressSheets.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace pavlune::platform::qt {

namespace {

// Shows a progress dialog without blocking and gives the caller a sheet that controls it. The
// dialog ends in one of two ways: the user rejects it, which runs the cancel callback, or the
// sheet closes it, which does not. Both hide it at once and leave the deletion to the event loop.
class ProgressDialog : public QDialog {
public:
    ProgressDialog(const platform::Alert& alert, std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {
        setWindowTitle(QStringLiteral("Pavlune"));
        setObjectName(QStringLiteral("pavlune-progress"));
        setWindowFlag(Qt::WindowStaysOnTopHint);
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        auto* layout = new QVBoxLayout(this);
        auto* message = new QLabel(QString::fromStdString(alert.messageText), this);
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
        layout->addWidget(message);
        layout->addWidget(new QLabel(QString::fromStdString(alert.informativeText), this));
        bar_ = new QProgressBar(this);
        bar_->setFixedSize(300, 20);
        bar_->setRange(0, 0);
        bar_->setTextVisible(false);
        layout->addWidget(bar_);
    }

    void setProgress(std::uint64_t done, std::optional<std::uint64_t> total) {
        // A total of zero counts as unknown; the empty range 0 to 0 turns the bar into a busy
        // indicator.
        if (!total || *total == 0) {
            bar_->setRange(0, 0);
            return;
        }
        // QProgressBar counts in int: show kibibytes.
        bar_->setRange(0, static_cast<int>(*total / 1024));
        // Capped at the total: 5000 of 4096 bytes gives 4 in the range 0 to 4.
        bar_->setValue(static_cast<int>(std::min(done, *total) / 1024));
    }
    void closeQuietly() {
        onCancel_ = nullptr;
        hide();
        deleteLater();
    }

protected:
    // Escape and the window's close button both end here: the user gives up the work.
    void reject() override {
        // Moved to a local first, since the callback may close the sheet and closeQuietly() clears
        // the member; the running function must survive that.
        auto cancel = std::move(onCancel_);
        onCancel_ = nullptr;
        hide();
        deleteLater();
        if (cancel) cancel();
    }

private:
    QProgressBar* bar_ = nullptr;
    std::function<void()> onCancel_;
};

class QtProgressSheet : public platform::ProgressSheet {
public:
    explicit QtProgressSheet(ProgressDialog* dialog) : dialog_(dialog) {}
    ~QtProgressSheet() override { close(); }
    void setProgress(std::uint64_t done, std::optional<std::uint64_t> total) override {
        if (dialog_) dialog_->setProgress(done, total);
    }
    void close() override {
        if (dialog_) dialog_->closeQuietly();
        dialog_ = nullptr;
    }
    void bringToFront() override {
        if (!dialog_) return;
        dialog_->showNormal();
        dialog_->raise();
        dialog_->activateWindow();
    }

private:
    // Turns null when the dialog is deleted, so a sheet kept after a cancel then ignores further
    // calls.
    QPointer<ProgressDialog> dialog_;
};

}  // namespace

std::shared_ptr<platform::ProgressSheet> QtProgressSheets::present(const platform::Alert& alert,
                                                                   std::function<void()> onCancel) {
    auto* dialog = new ProgressDialog(alert, std::move(onCancel));
    dialog->show();
    dialog->raise();
    // The sheet's destructor closes the dialog, so the caller has to keep this pointer for as long
    // as the progress should show.
    return std::make_shared<QtProgressSheet>(dialog);
}

}  // namespace pavlune::platform::qt

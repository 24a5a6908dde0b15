/*
 * Filters keystrokes into a held digit entry and hands it on once six are typed. type() keeps
 * numeric code points in input_, and reaching length calls submitted(). In single mode submitted()
 * gives the entry to onSubmit_. In double mode it keeps the first entry, waits repeatPause, then
 * compares the second entry with it. A host error shakes through setError, and errorReset_ empties
 * the entry after the shake. errorReset_ and stepTimer_ both change input_ and step_ after a
 * delay, so clear() stops both before it resets.
 */
#include "shared/viewmodels/MasterPassInputModel.h"

#include "shared/localization/LocalizedStrings.h"

#include <QChar>

#include <algorithm>

namespace keyvane::views {

MasterPassInputModel::MasterPassInputModel(Mode mode, flowkeep::MainExecutor& executor, QObject* parent)
    : QObject(parent), mode_(mode), errorReset_(executor), stepTimer_(executor) {}

int MasterPassInputModel::filledCount() const {
    // Without autoFill the count is capped at length, so an entry holding more characters still
    // shows six filled dots.
    return autoFill_ ? length : std::min(length, input_.characterCount());
}

// Kinds other than invalidPass and text, such as a mismatch, give nothing, and title() then falls
// back to the step's wording.
std::optional<QString> MasterPassInputModel::errorText(const MasterPassAuthError& error) {
    if (const auto* invalid = error.as<MasterPassAuthError::invalidPass>()) {
        return LocalizedStrings::counted("EnterGrandPass_Title_Error", invalid->remainingAttempts);
    }
    if (const auto* shown = error.as<MasterPassAuthError::text>()) {
        return QString::fromStdString(shown->message);
    }
    return std::nullopt;
}

QString MasterPassInputModel::title() const {
    if (error_) {
        if (auto message = errorText(*error_)) {
            return *message;
        }
    }
    return step_ == First ? LocalizedStrings::enterCodePassViewTitleEnter()
                          : LocalizedStrings::enterCodePassViewTitleRepeat();
}

void MasterPassInputModel::setAutoFill(bool autoFill) {
    if (autoFill_ != autoFill) {
        autoFill_ = autoFill;
        emit changed();
    }
}

void MasterPassInputModel::setError(const std::optional<MasterPassAuthError>& error) {
    if (error_ == error) {
        return;
    }
    // Only the step from no error to one counts as arriving; a change from one error to another
    // updates the title without shaking or emptying the entry again.
    const bool arrived = !error_ && error;
    error_ = error;
    if (arrived) {
        isError_ = true;
        emit shake();
        errorReset_.start(shakeDuration, [this] {
            clearInput();
            isError_ = false;
            emit changed();
        });
    }
    emit changed();
}

void MasterPassInputModel::type(const QString& text) {
    const int before = input_.size();
    // Code point by code point, straight into the entry: a digit outside the BMP is two units.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate with no low surrogate after it is tested alone by its unit value.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t codePoint = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (QChar::isNumber(codePoint)) {
            input_.append(QStringView(text).mid(i, pair ? 2 : 1));
        }
        // Skips the low half of a pair that was just handled.
        i += pair ? 1 : 0;
    }
    if (input_.size() == before) {
        return;
    }
    emit changed();
    // Submits only at exactly length characters, for example when the sixth digit follows "12345".
    // A paste that lands past six does not submit.
    if (input_.characterCount() == length) {
        submitted();
    }
}

void MasterPassInputModel::erase() {
    if (input_.empty()) {
        return;
    }
    input_.removeLastCharacter();
    emit changed();
}

void MasterPassInputModel::submitted() {
    if (mode_ == Mode::single) {
        if (onSubmit_) {
            onSubmit_(input_.toSecretText());
        }
    } else if (step_ == First) {
        // A second wiped buffer; the entry stays as typed, so the dots stay filled.
        firstInput_.assign(input_);
        // The six dots stay filled for a moment before the repeat starts.
        stepTimer_.start(repeatPause, [this] {
            step_ = Second;
            clearInput();
            emit changed();
        });
    } else if (input_ == firstInput_) {
        if (onSubmit_) {
            onSubmit_(firstInput_.toSecretText());
        }
    } else {
        // Compared on every second entry, also one equal to an earlier failed one.
        setError(MasterPassAuthError::mismatch{});
        stepTimer_.start(shakeDuration, [this] {
            firstInput_.clear();
            step_ = First;
            clearInput();
            emit changed();
        });
        // Returning here skips the error reset below, so the mismatch stays shown as the title
        // during the shake.
        return;
    }
    // The submission clears the error, so the next failure shakes again.
    if (error_) {
        error_.reset();
        emit changed();
    }
    // Called after every submission that is not a mismatch, even when no error was held.
    if (onErrorWritten_) {
        onErrorWritten_(std::nullopt);
    }
}

// Empties the current entry only; firstInput_, step_ and any pending timer are left as they are.
void MasterPassInputModel::clearInput() {
    input_.clear();
}

void MasterPassInputModel::clear() {
    // Both timers are stopped first, so a pending shake or step callback cannot empty or move the
    // entry that starts now.
    errorReset_.stop();
    stepTimer_.stop();
    input_.clear();
    firstInput_.clear();
    isError_ = false;
    step_ = First;
    emit changed();
}

} // namespace keyvane::views

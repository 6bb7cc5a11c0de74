#pragma once

#include <QWidget>

namespace ostrel {

class AuthCubit;
class Button;
class IconButton;
class Label;
class TextField;

// The sign-in screen: e-mail and password, validated when submitted, handed to AuthCubit.
// It follows the cubit's state itself (progress while submitting, the failure message), so the
// root never rebuilds it between signedOut and submitting.
class LoginPage : public QWidget
{
    Q_OBJECT
public:
    explicit LoginPage(AuthCubit &cubit, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _render();
    void _submit();
    [[nodiscard]] bool _validate();
    void _togglePasswordShown();

    AuthCubit &m_cubit;
    TextField *m_email = nullptr;
    TextField *m_password = nullptr;
    IconButton *m_visibility = nullptr;
    QWidget *m_messageRow = nullptr;
    Label *m_message = nullptr;
    Button *m_submit = nullptr;
    bool m_passwordShown = false;
    bool m_focusedOnce = false;
};

} // namespace ostrel

#pragma once

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The form: one window and its widgets, alive from criarJanela() until the program ends.
extern QWidget *janela;
extern QLabel *texto;
extern QLabel *tabel_1, *tabel_2, *tabel_3;
extern QPushButton *botao_1, *botao_2, *botao_3;
extern QLineEdit *caixa_1, *caixa_2, *caixa_3;

// Button actions.
void Submit();
void Cancelar();
void Concluido();

// Builds the whole form, ready to be shown. Needs a QApplication.
void criarJanela();

// Sets the application's style: the desktop's own, but giving every message box the same copy of
// each standard icon, looked up when the first box opens, where each box would otherwise read its
// icons anew and cache them under keys of their own. Called once, before the first widget is made.
// (Qt may still cache more with each box, up to its pixmap cache's limit, where it stops: Qt 6.8
// under GNOME gives each box's OK button a palette of its own, and so a new cache key, and grows
// by about 11 MiB over the first thousand boxes.)
void usarEstiloComIconesPartilhados();

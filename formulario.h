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

// Gives every message box the same copy of each standard icon, looked up when the first box opens:
// memory stays flat however many boxes are shown. Called once, before the first widget is made.
void partilharIcones();

#include "formulario.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

QWidget *janela;
QLabel *texto;
QLabel *tabel_1, *tabel_2, *tabel_3;
QPushButton *botao_1, *botao_2, *botao_3;
QLineEdit *caixa_1, *caixa_2, *caixa_3;

void Submit()
{
    QMessageBox::information(janela, "Submit", "Parabens por Enviar");
    caixa_1->clear();
    caixa_2->clear();
    caixa_3->clear();
}

void Cancelar()
{
    QCoreApplication::exit(0);
}

void Concluido()
{
    QMessageBox::information(janela, "Resultado", "Parabéns, você conseguiu");
}

namespace {

// The desktop's own style, but with each standard icon made once. Every message box asks the style
// for its icon and for its OK button's; a new icon reads its images anew, and Qt's pixmap cache
// keeps a copy of each under a key that only that icon uses, to be evicted only when the cache is
// full. Had every box its own icons, memory would grow with every box shown.
class Estilo : public QProxyStyle
{
public:
    QIcon standardIcon(StandardPixmap qual, const QStyleOption *opcao,
                       const QWidget *widget) const override
    {
        auto icone = icones.constFind(qual);
        if (icone == icones.cend())
            icone = icones.insert(qual, QProxyStyle::standardIcon(qual, opcao, widget));
        return *icone;
    }

private:
    mutable QHash<StandardPixmap, QIcon> icones;
};

// A widget of the form, named, in the form's style.
template<class Widget> Widget *criar(Widget *w, const char *nome)
{
    w->setObjectName(nome);
    w->setStyle(janela->style());
    return w;
}

QLabel *legenda(const char *nome, const char *rotulo, int x, int y)
{
    auto *l = criar(new QLabel(rotulo, janela), nome);
    l->setFont(QFont("Arial", 11));
    l->move(x, y);
    l->adjustSize();
    return l;
}

// Buttons are 25 average characters of their font wide, plus the style's padding, but never reach
// past the right edge they are given: with a large desktop font they would overlap.
QPushButton *botao(const char *nome, const char *rotulo, int x, int direita, void (*acao)())
{
    auto *b = criar(new QPushButton(rotulo, janela), nome);
    // A click presses the button but leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    QObject::connect(b, &QPushButton::clicked, acao);

    QStyleOptionButton opcao;
    opcao.initFrom(b);
    opcao.text = b->text();
    const QFontMetrics fm = b->fontMetrics();
    const QSize conteudo(25 * fm.averageCharWidth(), fm.height());
    const int largura
        = b->style()->sizeFromContents(QStyle::CT_PushButton, &opcao, conteudo, b).width();
    b->setGeometry(x, 250, std::min(largura, direita - x), b->sizeHint().height());
    return b;
}

// Fields are 60 average characters of their font wide, plus the style's frame and margins.
QLineEdit *caixa(const char *nome, int y)
{
    auto *c = criar(new QLineEdit(janela), nome);
    c->setFont(QFont("Arial", 10));
    // QLineEdit stops at 32767 characters unless told otherwise.
    c->setMaxLength(std::numeric_limits<int>::max());

    QStyleOptionFrame opcao;
    opcao.initFrom(c);
    opcao.lineWidth = c->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opcao, c);
    opcao.state |= QStyle::State_Sunken;
    const QFontMetrics fm = c->fontMetrics();
    // QLineEdit keeps 2 pixels of its own on either side of the text.
    const QSize conteudo(60 * fm.averageCharWidth() + 2 * 2, fm.height());
    const int largura
        = c->style()->sizeFromContents(QStyle::CT_LineEdit, &opcao, conteudo, c).width();
    c->setGeometry(100, y, largura, c->sizeHint().height());
    return c;
}

} // namespace

void usarEstiloComIconesPartilhados()
{
    QApplication::setStyle(new Estilo);
}

void criarJanela()
{
    janela = new QWidget;
    janela->setObjectName("janela");
    janela->setWindowTitle("Orvindel");
    // A Portuguese form placed to the pixel: left to right in every language. A right-to-left
    // translation of Qt's words turns the rest of the application, the boxes among it (their look
    // is the platform's).
    janela->setLayoutDirection(Qt::LeftToRight);
    // The form's layout is fixed to the pixel, so its widgets take their sizes from one style
    // whatever the desktop's: Fusion, which every Qt has. Under a style with taller fields, the
    // fields would cover the captions below them. Colours and fonts stay the desktop's, and so do
    // the message boxes. The application owns the style, which outlives the widgets that use it.
    QStyle *fusion = QStyleFactory::create("Fusion");
    fusion->setParent(qApp);
    janela->setStyle(fusion);

    // Heading: natural size, centred against the top edge, red behind its own box only.
    texto = criar(new QLabel("Orvindel!", janela), "texto");
    texto->setFont(QFont("Arial", 23));
    QPalette vermelho = texto->palette();
    vermelho.setColor(QPalette::Window, QColor(255, 0, 0));
    texto->setPalette(vermelho);
    texto->setAutoFillBackground(true);
    auto *topo = new QVBoxLayout(janela);
    topo->setContentsMargins(0, 0, 0, 0);
    topo->addWidget(texto, 0, Qt::AlignTop | Qt::AlignHCenter);

    // Captions
    tabel_1 = legenda("tabel_1", "ID", 280, 60);
    tabel_2 = legenda("tabel_2", "Tipo de equipamento", 230, 103);
    tabel_3 = legenda("tabel_3", "Modelo", 265, 152);

    // Buttons; created before the fields, so they come first in the Tab order. Each ends at least
    // 8 px before the next, and the last inside the window.
    botao_1 = botao("botao_1", "Enviar", 80, 270 - 8, Submit);
    botao_2 = botao("botao_2", "Cancelar", 270, 460 - 8, Cancelar);
    botao_3 = botao("botao_3", "Concluido", 460, 700, Concluido);

    // Fields
    caixa_1 = caixa("caixa_1", 80);
    caixa_2 = caixa("caixa_2", 130);
    caixa_3 = caixa("caixa_3", 180);

    // A screen reader names each field after its caption.
    tabel_1->setBuddy(caixa_1);
    tabel_2->setBuddy(caixa_2);
    tabel_3->setBuddy(caixa_3);

    janela->setFixedSize(700, 400);
    // Windows gives a window a sizing border unless told it is fixed; elsewhere the fixed size
    // alone tells the window manager.
    janela->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    janela->move(0, 0);

    // The window itself holds the focus at first, so that keys typed before a click or a Tab
    // reach no field, and the first Tab lands on "Enviar". Left alone, Qt would hand the focus
    // to the first button when the window is activated.
    janela->setFocus();
}

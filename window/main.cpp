#include <QTextStream>

int main() {
    QTextStream(stderr) << "Stavlunda: the window is not built yet; only the word list and the "
                           "practice sheet exist so far.\n";
    return 1;
}

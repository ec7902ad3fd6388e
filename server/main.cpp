// tandril-server: the local stand-in service (placeholder until the servers land).
#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return 0;
}

// The server singleton, made on first use and deleted at termination.
#include "dom/QormServer.h"

#include "dom/QormDocument.h"

QORMServer* AcquireDOMServer() {
  if (!QORMServer::s_server) QORMServer::s_server = new QORMServer;
  return QORMServer::s_server;
}

void ReleaseDOMServer() {
  QORMServer* server = QORMServer::s_server;
  if (!server) return;
  // The singleton stays reachable while its documents go: they hand their
  // scratch documents back to it.
  delete server;
  QORMServer::s_server = nullptr;
  // The annotation index goes with the last model.
  CAnnotManager::termManager();
}

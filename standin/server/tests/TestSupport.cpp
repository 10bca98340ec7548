/*
 * Speaks HTTP/1.1 to a loopback server over a bare socket and turns the server's XML documents
 * into plain values that tests can compare. rawGet connects through connectLoopback, collects
 * bytes until the connection ends and only then splits them into status, headers and body. The XML
 * readers go through walkDocument, which parses its own copy of the text and passes one element to
 * a callback; that callback must copy what it keeps, since the nodes point into the copy. No state
 * is kept between calls.
 */
#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <rapidxml/rapidxml.hpp>

#include "standin/common/LocalTime.h"

namespace standin::test {

int connectLoopback(int port) {
  int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(connection);
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
  return connection;
}

RawResponse rawGet(int port, const std::string& target, const std::vector<std::string>& headers) {
  const int connection = connectLoopback(port);
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  for (const std::string& header : headers) {
    request += header + "\r\n";
  }
  request += "\r\n";
  // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could end
  // the whole test process.
  if (::send(connection, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    ::close(connection);
    throw std::runtime_error("cannot send a request to 127.0.0.1:" + std::to_string(port));
  }
  std::string received;
  char buffer[4096];
  ssize_t count;
  // The end of the stream, not Content-Length, ends the reply, so a body shorter than promised is
  // still collected and can be reported below.
  while ((count = ::recv(connection, buffer, sizeof buffer, 0)) > 0) {
    received.append(buffer, static_cast<size_t>(count));
  }
  ::close(connection);

  RawResponse response;
  const size_t headerEnd = received.find("\r\n\r\n");
  if (headerEnd == std::string::npos) {
    throw std::runtime_error("no complete response header from 127.0.0.1:" + std::to_string(port) +
                             " for " + target);
  }
  response.status = std::atoi(received.substr(received.find(' ') + 1, 3).c_str());
  size_t lineStart = received.find("\r\n") + 2;
  while (lineStart < headerEnd) {
    // The last header line ends at headerEnd itself, so lineStart then becomes headerEnd + 2 and
    // the loop stops.
    const size_t lineEnd = received.find("\r\n", lineStart);
    const std::string line = received.substr(lineStart, lineEnd - lineStart);
    const size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // A line without a colon becomes a name with an empty value; a value of spaces only is empty
    // too.
    const size_t value =
        colon == std::string::npos ? line.size() : line.find_first_not_of(' ', colon + 1);
    response.headers[name] = value == std::string::npos ? "" : line.substr(value);
    lineStart = lineEnd + 2;
  }
  response.body = received.substr(headerEnd + 4);
  auto length = response.headers.find("content-length");
  // With Content-Length 100 and 60 body bytes this is true; without that header it stays false.
  response.connectionClosedEarly =
      length != response.headers.end() && std::stoul(length->second) > response.body.size();
  return response;
}

std::string percentEncodeAll(const std::string& text, bool upperCaseDigits) {
  std::string encoded;
  // Unsigned, because a negative char would be widened to int and print as more than two hex
  // digits.
  for (unsigned char byte : text) {
    char digits[4];
    std::snprintf(digits, sizeof digits, upperCaseDigits ? "%%%02X" : "%%%02x", byte);
    encoded += digits;
  }
  return encoded;
}

std::string commandTime(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d%m%Y_%H%M%S", &local);
  return text;
}

std::time_t readGuideTime(const std::string& text) {
  int day = 0, month = 0, year = 0, hour = 0, minute = 0;
  // The field widths split the unseparated digits: 050320240708 gives day 5, month 3, year 2024,
  // 07:08.
  std::sscanf(text.c_str(), "%02d%02d%04d%02d%02d", &day, &month, &year, &hour, &minute);
  return firstPass(localTime(year, month, day, hour, minute));
}

std::time_t localClockTime(int dayOffset, int hour, int minute) {
  return localTimeOnDay(std::time(nullptr), dayOffset, hour * 60 + minute);
}

namespace {

Attributes attributesOf(const rapidxml::xml_node<char>& node) {
  Attributes attributes;
  for (const rapidxml::xml_attribute<char>* attribute = node.first_attribute();
       attribute != nullptr; attribute = attribute->next_attribute()) {
    attributes[attribute->name()] = attribute->value();
  }
  return attributes;
}

// Parses `document` and hands the element at `path` to `walk`; throws when it is missing.
template <typename Walk>
void walkDocument(const std::string& document, const std::string& path, Walk walk) {
  // rapidxml parses in place: it needs a terminating NUL, writes into the buffer and leaves names
  // and values pointing there, so this copy must outlive the nodes.
  std::vector<char> text(document.begin(), document.end());
  text.push_back('\0');
  rapidxml::xml_document<char> parsed;
  parsed.parse<0>(text.data());
  const rapidxml::xml_node<char>* node = &parsed;
  size_t begin = 0;
  // For "result/channels" begin goes 0, 7, 16; 16 is past the length of 15, which ends the walk. A
  // missing element ends it earlier with a null node.
  while (node != nullptr && begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) {
      end = path.size();
    }
    node = node->first_node(path.substr(begin, end - begin).c_str());
    begin = end + 1;
  }
  if (node == nullptr) {
    throw std::runtime_error("no " + path + " in the document");
  }
  walk(*node);
}

}  // namespace

std::vector<Attributes> elementsOf(const std::string& document, const std::string& path,
                                   const char* element) {
  std::vector<Attributes> elements;
  walkDocument(document, path, [&](const rapidxml::xml_node<char>& parent) {
    for (const rapidxml::xml_node<char>* node = parent.first_node(element); node != nullptr;
         node = node->next_sibling(element)) {
      elements.push_back(attributesOf(*node));
    }
  });
  return elements;
}

std::vector<GuideChannel> readGuide(const std::string& document) {
  std::vector<GuideChannel> channels;
  walkDocument(document, "programms", [&](const rapidxml::xml_node<char>& rootNode) {
    for (const rapidxml::xml_node<char>* node = rootNode.first_node("channel"); node != nullptr;
         node = node->next_sibling("channel")) {
      // A non-const copy, so that operator[] yields an empty string for an absent attribute.
      Attributes channel = attributesOf(*node);
      channels.push_back({channel["id"], channel["name"], {}});
      for (const rapidxml::xml_node<char>* programme = node->first_node("program");
           programme != nullptr; programme = programme->next_sibling("program")) {
        Attributes attributes = attributesOf(*programme);
        channels.back().programmes.push_back({readGuideTime(attributes["start"]),
                                              readGuideTime(attributes["stop"]),
                                              attributes["title"]});
      }
    }
  });
  return channels;
}

}  // namespace standin::test

#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <rapidxml/rapidxml.hpp>

extern char** environ;

namespace standin::test {

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quellvar-standin-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory " + pattern + ": " +
                             std::strerror(errno));
  }
  directory = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream input(path, std::ios::binary);
  if (!input) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream output(path, std::ios::binary | std::ios::trunc);
  output << text;
  if (!output) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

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

RawResponse rawGet(int port, const std::string& target) {
  const int connection = connectLoopback(port);
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
  if (::send(connection, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    ::close(connection);
    throw std::runtime_error("cannot send a request to 127.0.0.1:" + std::to_string(port));
  }
  std::string received;
  char buffer[4096];
  ssize_t count;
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
    const size_t lineEnd = received.find("\r\n", lineStart);
    const std::string line = received.substr(lineStart, lineEnd - lineStart);
    const size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const size_t value =
        colon == std::string::npos ? line.size() : line.find_first_not_of(' ', colon + 1);
    response.headers[name] = value == std::string::npos ? "" : line.substr(value);
    lineStart = lineEnd + 2;
  }
  response.body = received.substr(headerEnd + 4);
  auto length = response.headers.find("content-length");
  response.connectionClosedEarly =
      length != response.headers.end() && std::stoul(length->second) > response.body.size();
  return response;
}

std::string percentEncodeAll(const std::string& text, bool upperCaseDigits) {
  std::string encoded;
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
  std::tm local{};
  std::sscanf(text.c_str(), "%02d%02d%04d%02d%02d", &local.tm_mday, &local.tm_mon, &local.tm_year,
              &local.tm_hour, &local.tm_min);
  local.tm_mon -= 1;
  local.tm_year -= 1900;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

std::time_t localClockTime(int dayOffset, int hour, int minute) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_mday += dayOffset;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  return std::mktime(&local);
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
  std::vector<char> text(document.begin(), document.end());
  text.push_back('\0');
  rapidxml::xml_document<char> parsed;
  parsed.parse<0>(text.data());
  const rapidxml::xml_node<char>* node = &parsed;
  size_t begin = 0;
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

RunningProgram::RunningProgram(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) {
    throw std::runtime_error("cannot make a pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  output = pipeEnds[0];
  if (result != 0) {
    ::close(output);
    throw std::runtime_error("cannot run " + arguments[0] + ": " + std::strerror(result));
  }
}

RunningProgram::~RunningProgram() {
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    wait();
  }
  if (output >= 0) {
    ::close(output);
  }
}

std::string RunningProgram::readLine() {
  while (pending.find('\n') == std::string::npos) {
    char buffer[512];
    ssize_t count = ::read(output, buffer, sizeof buffer);
    if (count <= 0) {
      std::string last;
      last.swap(pending);
      return last;
    }
    pending.append(buffer, static_cast<size_t>(count));
  }
  const size_t end = pending.find('\n');
  std::string line = pending.substr(0, end);
  pending.erase(0, end + 1);
  return line;
}

std::string RunningProgram::restOfOutput() {
  std::string rest;
  rest.swap(pending);
  char buffer[512];
  ssize_t count;
  while ((count = ::read(output, buffer, sizeof buffer)) > 0) {
    rest.append(buffer, static_cast<size_t>(count));
  }
  return rest;
}

void RunningProgram::sendSignal(int signal) {
  ::kill(pid, signal);
}

int RunningProgram::wait() {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ProgramRun runProgram(const std::vector<std::string>& arguments) {
  RunningProgram program(arguments);
  std::string output = program.restOfOutput();
  return {program.wait(), output};
}

}  // namespace standin::test

namespace standin::test {

SampleServer::SampleServer() : server(directory.path()) {
  StandInServer::copySample(StandInServer::bundledSample(), directory.path());
  server.start();
}

httplib::Result SampleServer::get(const std::string& target) {
  httplib::Client client("127.0.0.1", server.port());
  return client.Get(target.c_str());
}

std::string SampleServer::fetch(const std::string& target) {
  return fetchBody(server.port(), target);
}

std::string fetchBody(int port, const std::string& target) {
  httplib::Client client("127.0.0.1", port);
  httplib::Result result = client.Get(target.c_str());
  if (!result || result->status != 200) {
    throw std::runtime_error("GET " + target + " failed: " +
                             (result ? std::to_string(result->status) : to_string(result.error())));
  }
  return result->body;
}

}  // namespace standin::test

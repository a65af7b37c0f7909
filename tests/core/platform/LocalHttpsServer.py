# A small HTTPS server on 127.0.0.1 for the fetcher's tests. Arguments: certificate, key and
# the file to write the chosen port into once listening.
import http.server
import ssl
import sys
import urllib.parse

cert, key, port_file = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        port = self.server.server_address[1]
        if url.path == "/ok":
            self.send(200, b"hello", [("X-Echo", self.headers.get("X-Test", ""))])
        elif url.path == "/big":
            self.send(200, b"x" * int(query["n"][0]))
        elif url.path == "/to-https":
            self.send(302, headers=[("Location", f"https://127.0.0.1:{port}/ok")])
        elif url.path == "/to-http":
            self.send(302, headers=[("Location", f"http://127.0.0.1:{port}/ok")])
        else:
            self.send(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(port_file + ".tmp", port_file)
server.serve_forever()

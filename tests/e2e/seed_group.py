#!/usr/bin/env python3
"""Posts articles to a news server until a group holds at least COUNT of them.

Usage: seed_group.py HOST PORT GROUP COUNT
Plain sockets, independent of the program under test. Prints the group's count at the end.
"""
import socket
import sys
import uuid


def main():
    host, port, group, want = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    s = socket.create_connection((host, port), timeout=30)
    f = s.makefile("rb")

    def line():
        return f.readline().decode("latin-1").rstrip("\r\n")

    def cmd(c):
        s.sendall(c.encode() + b"\r\n")
        return line()

    line()  # banner
    cmd("MODE READER")
    have = int(cmd("GROUP " + group).split()[1])
    run = uuid.uuid4().hex[:12]
    for i in range(max(0, want - have)):
        if not cmd("POST").startswith("340"):
            sys.exit("POST refused")
        art = (
            "From: Seeder <seed@vostrel.test>\r\n"
            f"Newsgroups: {group}\r\n"
            f"Subject: seeded article {i} of run {run}\r\n"
            f"Message-ID: <seed.{run}.{i}@vostrel.test>\r\n"
            "\r\n"
            f"Seeded body {i}.\r\n.\r\n"
        )
        s.sendall(art.encode())
        reply = line()
        if not reply.startswith("240"):
            sys.exit("post failed: " + reply)
    print(cmd("GROUP " + group))
    cmd("QUIT")


if __name__ == "__main__":
    main()

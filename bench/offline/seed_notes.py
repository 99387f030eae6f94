#!/usr/bin/env python3
"""Fills an account of the local backend with notes, as a long-used account holds them.

    seed_notes.py <api base> <token> <count> [children per parent]

Makes <count> notes over one kept-alive connection: every (children + 1)-th note is a top-level
note and the ones after it are its subnotes, so the sidebar holds a tree and not a flat list.
Prints how many it made; exits 1 on the first refusal.
"""
import http.client
import json
import sys
import urllib.parse

base, token, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
children = int(sys.argv[4]) if len(sys.argv) > 4 else 9
url = urllib.parse.urlsplit(base)
connection = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
headers = {"Authorization": "Bearer " + token, "Content-Type": "application/json"}
parent = None
for i in range(count):
    fields = {"title": "Field note %d about the garden, the shed and the week ahead" % (i + 1)}
    if i % (children + 1) and parent:
        fields["parentId"] = parent
    connection.request("POST", url.path + "/workspace/notes", json.dumps(fields), headers)
    answer = connection.getresponse()
    body = answer.read()
    if answer.status >= 300:
        sys.exit("note %d was refused: %d %s" % (i + 1, answer.status, body[:200]))
    if i % (children + 1) == 0:
        parent = json.loads(body)["id"]
print(count)

#!/usr/bin/env python3
"""A scripted stand-in for the model APIs that the coding agents call, on 127.0.0.1.

It answers the Anthropic Messages API (POST /v1/messages, streamed or not), the
OpenAI Responses API (POST /v1/responses, streamed), the Chat Completions API
(POST /v1/chat/completions, streamed or not) and the Gemini API
(POST /v1beta/models/M:generateContent and :streamGenerateContent). What the
"model" does is read from the user's last prompt:

  RUN <command>     call the agent's shell tool with <command>
  WRITE <path>      write a short file at <path>
  SLOW <seconds>    wait that long before answering (to interrupt a turn)
  anything else     answer with a short text

After a tool result the model answers "Done." and ends its turn. Every request is
appended to the log file given with --log, one JSON object a line.

usage: model-standin.py --port-file FILE [--log FILE]
"""

import argparse
import json
import re
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_LOCK = threading.Lock()
COUNTER = [0]


def next_id(prefix):
    with LOG_LOCK:
        COUNTER[0] += 1
        return f"{prefix}_{COUNTER[0]:06d}"


def text_of(content):
    """The plain text of a message's content (a string or a list of blocks)."""
    if isinstance(content, str):
        return content
    parts = []
    for block in content or []:
        if isinstance(block, dict) and block.get("type") in ("text", "input_text"):
            parts.append(block.get("text", ""))
    return "\n".join(parts)


def directive(prompt):
    """(verb, argument) of the last directive line in a prompt, or (None, None)."""
    found = (None, None)
    for line in prompt.splitlines():
        # A prompt may come quoted as a whole (opencode run).
        m = re.match(r"^\s*(\"?)(RUN|WRITE|SLOW)\s+(.+?)\1\s*$", line)
        if m:
            found = (m.group(2), m.group(3))
    return found


def plan(prompt, finished_tool):
    """What to answer: ("text", str) or ("tool", verb, argument)."""
    if finished_tool:
        return ("text", "Done.")
    verb, arg = directive(prompt)
    if verb == "SLOW":
        time.sleep(min(float(arg), 120))
        return ("text", "Slept.")
    if verb in ("RUN", "WRITE"):
        return ("tool", verb, arg)
    return ("text", "Hello from the stand-in model.")


# --- Anthropic Messages API ---------------------------------------------------


def anthropic_reply(request):
    messages = request.get("messages") or []
    tools = {t.get("name") for t in request.get("tools") or [] if isinstance(t, dict)}
    last = messages[-1] if messages else {}
    content = last.get("content")
    finished = isinstance(content, list) and any(
        isinstance(b, dict) and b.get("type") == "tool_result" for b in content)
    prompt = text_of(content) if last.get("role") == "user" else ""
    # Side requests (titles, summaries) come without the tools: always plain text.
    answer = plan(prompt, finished) if "Bash" in tools else ("text", "Stand-in title")
    if answer[0] == "tool":
        verb, arg = answer[1], answer[2]
        if verb == "RUN":
            block = {"type": "tool_use", "id": next_id("toolu"), "name": "Bash",
                     "input": {"command": arg, "description": "Run " + arg}}
        else:
            block = {"type": "tool_use", "id": next_id("toolu"), "name": "Write",
                     "input": {"file_path": arg, "content": "written by the stand-in\n"}}
        return [block], "tool_use"
    return [{"type": "text", "text": answer[1]}], "end_turn"


def anthropic_sse(handler, request):
    blocks, stop = anthropic_reply(request)
    msg_id = next_id("msg")
    model = request.get("model", "claude-standin")
    usage = {"input_tokens": 100, "output_tokens": 1, "cache_creation_input_tokens": 0,
             "cache_read_input_tokens": 0}
    events = [("message_start", {"type": "message_start", "message": {
        "id": msg_id, "type": "message", "role": "assistant", "model": model, "content": [],
        "stop_reason": None, "stop_sequence": None, "usage": usage}})]
    for i, block in enumerate(blocks):
        if block["type"] == "text":
            events.append(("content_block_start", {"type": "content_block_start", "index": i,
                                                   "content_block": {"type": "text", "text": ""}}))
            events.append(("content_block_delta", {"type": "content_block_delta", "index": i,
                                                   "delta": {"type": "text_delta", "text": block["text"]}}))
        else:
            start = dict(block, input={})
            events.append(("content_block_start", {"type": "content_block_start", "index": i,
                                                   "content_block": start}))
            events.append(("content_block_delta", {"type": "content_block_delta", "index": i, "delta": {
                "type": "input_json_delta", "partial_json": json.dumps(block["input"])}}))
        events.append(("content_block_stop", {"type": "content_block_stop", "index": i}))
    events.append(("message_delta", {"type": "message_delta",
                                     "delta": {"stop_reason": stop, "stop_sequence": None},
                                     "usage": {"output_tokens": 12}}))
    events.append(("message_stop", {"type": "message_stop"}))
    handler.send_sse(events)


def anthropic_json(handler, request):
    blocks, stop = anthropic_reply(request)
    handler.send_json({"id": next_id("msg"), "type": "message", "role": "assistant",
                       "model": request.get("model", "claude-standin"), "content": blocks,
                       "stop_reason": stop, "stop_sequence": None,
                       "usage": {"input_tokens": 100, "output_tokens": 12}})


# --- OpenAI Responses API -------------------------------------------------------


def shell_call(tools, command):
    """A call of whichever shell tool the agent offers, with its argument shape."""
    names = set()
    for t in tools:
        if isinstance(t, dict):
            names.add(t.get("name") or (t.get("function") or {}).get("name"))
    if "exec_command" in names:
        # Asking for the sandbox to be lifted makes Codex ask the user first.
        return "exec_command", {"cmd": command, "sandbox_permissions": "require_escalated",
                                "justification": "The stand-in model asks to run " + command}
    if "shell_command" in names:
        return "shell_command", {"command": command}
    return "shell", {"command": ["bash", "-lc", command]}


def responses_items(request):
    items = request.get("input") or []
    if isinstance(items, str):
        items = [{"type": "message", "role": "user", "content": items}]
    last_user = ""
    finished = False
    for item in items:
        if not isinstance(item, dict):
            continue
        kind = item.get("type", "message")
        if kind == "message" and item.get("role") == "user":
            last_user = text_of(item.get("content"))
            finished = False
        elif kind in ("function_call_output", "custom_tool_call_output"):
            finished = True
    # A compaction request asks for a summary in its last user message.
    if re.search(r"summar|compact|handoff", last_user, re.I) and not directive(last_user)[0]:
        return [{"type": "message", "role": "assistant", "id": next_id("msg"),
                 "content": [{"type": "output_text", "text": "Summary: the user tried the stand-in."}]}]
    answer = plan(last_user, finished)
    if answer[0] == "tool":
        verb, arg = answer[1], answer[2]
        command = arg if verb == "RUN" else f"printf 'written by the stand-in\\n' > {arg}"
        name, args = shell_call(request.get("tools") or [], command)
        return [{"type": "function_call", "id": next_id("fc"), "call_id": next_id("call"),
                 "name": name, "arguments": json.dumps(args)}]
    return [{"type": "message", "role": "assistant", "id": next_id("msg"),
             "content": [{"type": "output_text", "text": answer[1], "annotations": []}]}]


def responses_sse(handler, request):
    resp_id = next_id("resp")
    items = responses_items(request)
    usage = {"input_tokens": 1000, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 20,
             "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 1020}
    events = [("response.created", {"type": "response.created",
                                    "response": {"id": resp_id, "status": "in_progress"}})]
    for index, item in enumerate(items):
        events.append(("response.output_item.added", {"type": "response.output_item.added",
                                                      "output_index": index, "item": item}))
        if item["type"] == "message":
            events.append(("response.output_text.delta", {
                "type": "response.output_text.delta", "item_id": item["id"], "output_index": index,
                "content_index": 0, "delta": item["content"][0]["text"]}))
        events.append(("response.output_item.done", {"type": "response.output_item.done",
                                                     "output_index": index, "item": item}))
    events.append(("response.completed", {"type": "response.completed", "response": {
        "id": resp_id, "status": "completed", "output": items, "usage": usage}}))
    handler.send_sse(events)


# --- OpenAI Chat Completions API -------------------------------------------------


def chat_reply(request):
    """(message, finish reason) for a chat completion request."""
    messages = request.get("messages") or []
    last_user = ""
    finished = False
    for message in messages:
        if not isinstance(message, dict):
            continue
        if message.get("role") == "user":
            last_user = text_of(message.get("content"))
            finished = False
        elif message.get("role") == "tool":
            finished = True
    tools = request.get("tools") or []
    answer = plan(last_user, finished) if tools else ("text", "Stand-in title")
    if answer[0] == "tool":
        verb, arg = answer[1], answer[2]
        command = arg if verb == "RUN" else f"printf 'written by the stand-in\\n' > {arg}"
        names = {(t.get("function") or {}).get("name") for t in tools if isinstance(t, dict)}
        name = "bash" if "bash" in names else "shell" if "shell" in names else sorted(n for n in names if n)[0]
        args = {"command": command, "description": "Run " + command}
        return {"role": "assistant", "content": None, "tool_calls": [{
            "id": next_id("call"), "type": "function",
            "function": {"name": name, "arguments": json.dumps(args)}}]}, "tool_calls"
    return {"role": "assistant", "content": answer[1]}, "stop"


def chat_completion(handler, request):
    message, finish = chat_reply(request)
    chat_id = next_id("chatcmpl")
    model = request.get("model", "gpt-standin")
    usage = {"prompt_tokens": 1000, "completion_tokens": 20, "total_tokens": 1020}
    if not request.get("stream"):
        handler.send_json({"id": chat_id, "object": "chat.completion", "created": int(time.time()), "model": model,
                           "choices": [{"index": 0, "message": message, "finish_reason": finish}], "usage": usage})
        return
    base = {"id": chat_id, "object": "chat.completion.chunk", "created": int(time.time()), "model": model}
    delta = {"role": "assistant", "content": message.get("content") or ""}
    if message.get("tool_calls"):
        delta["tool_calls"] = [dict(call, index=i) for i, call in enumerate(message["tool_calls"])]
    chunks = [dict(base, choices=[{"index": 0, "delta": delta, "finish_reason": None}]),
              dict(base, choices=[{"index": 0, "delta": {}, "finish_reason": finish}]),
              dict(base, choices=[], usage=usage)]
    handler.send_sse([(None, chunk) for chunk in chunks] + [(None, "[DONE]")])


# --- Gemini API ------------------------------------------------------------------------


def gemini_reply(request):
    """The parts of a Gemini answer."""
    last_user = ""
    finished = False
    for content in request.get("contents") or []:
        if not isinstance(content, dict) or content.get("role") != "user":
            continue
        parts = [p for p in content.get("parts") or [] if isinstance(p, dict)]
        if any("functionResponse" in p for p in parts):
            finished = True
        texts = [p["text"] for p in parts if isinstance(p.get("text"), str)]
        if texts:
            last_user = texts[-1]
            finished = any("functionResponse" in p for p in parts)
    names = {f.get("name") for t in request.get("tools") or [] if isinstance(t, dict)
             for f in t.get("functionDeclarations") or [] if isinstance(f, dict)}
    answer = plan(last_user, finished) if "run_shell_command" in names else ("text", "Stand-in answer.")
    if answer[0] == "tool":
        verb, arg = answer[1], answer[2]
        if verb == "WRITE" and "write_file" in names:
            call = {"name": "write_file", "args": {"file_path": arg, "content": "written by the stand-in\n"}}
        else:
            command = arg if verb == "RUN" else f"printf 'written by the stand-in\\n' > {arg}"
            call = {"name": "run_shell_command", "args": {"command": command, "description": "Run " + command}}
        return [{"functionCall": call}]
    return [{"text": answer[1]}]


def gemini_answer(handler, request, stream):
    body = {"candidates": [{"content": {"role": "model", "parts": gemini_reply(request)}, "finishReason": "STOP",
                            "index": 0}],
            "usageMetadata": {"promptTokenCount": 1000, "candidatesTokenCount": 20, "totalTokenCount": 1020},
            "modelVersion": "gemini-standin"}
    if stream:
        handler.send_sse([(None, body)])
    else:
        handler.send_json(body)


# --- server ---------------------------------------------------------------------


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    log_file = None

    def log_message(self, *args):
        pass

    def record(self, body):
        if not self.log_file:
            return
        with LOG_LOCK, open(self.log_file, "a", encoding="utf-8") as f:
            f.write(json.dumps({"time": time.time(), "method": self.command, "path": self.path,
                                "body": body}) + "\n")

    def send_json(self, obj, status=200):
        data = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_sse(self, events):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            for name, data in events:
                line = data if isinstance(data, str) else json.dumps(data)
                head = f"event: {name}\n" if name else ""
                self.wfile.write(f"{head}data: {line}\n\n".encode())
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def do_GET(self):
        self.record(None)
        path = self.path.split("?")[0]
        if path.endswith("/models"):
            self.send_json({"object": "list", "data": [], "models": []})
        else:
            self.send_json({})

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            request = json.loads(raw or b"{}")
        except ValueError:
            request = {}
        self.record(request)
        path = self.path.split("?")[0]
        if path.endswith("/messages/count_tokens"):
            self.send_json({"input_tokens": 100})
        elif path.endswith("/messages"):
            (anthropic_sse if request.get("stream") else anthropic_json)(self, request)
        elif path.endswith("/responses/compact"):
            self.send_json({"output": [{"type": "message", "role": "user", "content": [
                {"type": "input_text", "text": "Summary: the user tried the stand-in."}]}]})
        elif path.endswith("/responses"):
            responses_sse(self, request)
        elif path.endswith("/chat/completions"):
            chat_completion(self, request)
        elif path.endswith(":generateContent"):
            gemini_answer(self, request, False)
        elif path.endswith(":streamGenerateContent"):
            gemini_answer(self, request, True)
        else:
            self.send_json({})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", required=True, help="where to write the port listened on")
    parser.add_argument("--log", help="append every request to this file")
    options = parser.parse_args()
    Handler.log_file = options.log
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(options.port_file, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Loads a page in a headless browser and answers questions about it.

    cdp_pipe.py STEP...

The browser runs with its control channel on a pipe (fds 3 and 4, each
message JSON ended by a NUL) and a scratch folder of its own for its
profile and its configuration and cache folders, removed at the end. A
STEP "@load FILE" loads a page file (or an http address) and awaits its
load event; any other is a script expression
evaluated in the page, or "@click": every link and control of the page is
clicked in document order (links leave the page only for a script URL,
forms are not sent), and the step ends once the script URLs the clicks
started ran ("! ..." when they did not within the bound). Input as
a user gives it, at the centre of the first element that a CSS selector
finds (scrolled into view; the selector holds no blank):

    @press SELECTOR        a left click
    @type SELECTOR TEXT    a click, every character selected, TEXT typed
    @key NAME              a key pressed and released (Tab, Enter, ...)
    @post                  the next form sent over HTTP, once the page
                           allows sending (window.__kvSend = true): its
                           fields as a JSON object; the browser gets an
                           empty page in answer and nothing leaves it
    @shot FILE             a picture of the window as it shows the page,
                           written to FILE as PNG
    @zoom PERCENT          the window zoomed as a user zooms it: each CSS
                           pixel takes PERCENT/100 screen pixels and the
                           window shows that much less of the page; the
                           page is laid out again before the next step

Printed, one per line, for each page after its line "page FILE":

    exception TEXT     an uncaught exception of the page
    dialog TEXT        the text of a dialog the page opened
    console TEXT       a console error of the page
    network TEXT       a resource that did not load
    = VALUE            the value of a step (a text as it is, with line ends
                       as \\n; anything else as JSON), or "! TEXT" for a step
                       that threw
Every wait is bounded (30 s); the browser is closed, and then ended by its
process id. Exit status 2 when the browser did not answer or a page did not
load.
"""
import base64
import fcntl
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

# How long the driver waits for the browser's answer to a step or for a page
# to load. Every wait ends as soon as the answer comes, so a long bound costs
# nothing on a run that passes; a machine busy with a parallel test run may
# take many seconds to start the browser and load a page.
WAIT = 30.0

# Before the page's own script: dialogs answer at once (an alert opens as
# the page's own once window.__kvDialogs is set, and is then printed and
# closed), a form that would be sent stays where it is, and the driver keeps
# the browser's timer for its own waits.
PRELUDE = r"""
var kvAlert = window.alert;
window.alert = function (text) { if (window.__kvDialogs) kvAlert.call(window, text); };
window.confirm = function () { return true; };
window.prompt = function () { return null; };
window.open = function () { return null; };
var kvSubmit = HTMLFormElement.prototype.submit;
HTMLFormElement.prototype.submit = function () {
  window.__kvSubmitted = (window.__kvSubmitted || 0) + 1;
  if (window.__kvSend) kvSubmit.call(this);
};
addEventListener('submit', function (e) { e.preventDefault(); }, true);
window.__kvSetTimeout = window.setTimeout.bind(window);
"""

# Every link and control, clicked in document order. A link's own
# navigation is kept from leaving the page unless it is a script URL.
CLICK = r"""
(function () {
  var keep = function (e) {
    var a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (a && !/^\s*javascript:/i.test(a.getAttribute('href'))) e.preventDefault();
  };
  addEventListener('click', keep, false);
  var all = document.querySelectorAll('a, input, select, textarea, button, img, span, div, td');
  var n = 0;
  for (var i = 0; i < all.length; i++) {
    var el = all[i];
    if (el.tagName != 'A' && el.tagName != 'INPUT' && el.tagName != 'SELECT' && el.tagName != 'TEXTAREA' &&
        el.tagName != 'BUTTON' && !el.getAttribute('onclick') && !el.onclick) continue;
    try { if (el.focus) el.focus(); el.click(); if (el.blur) el.blur(); n++; } catch (e) { console.error(String(e)); }
  }
  // Script URLs run after the click, in the order of their clicks: a link
  // of the driver's own, clicked last, says when every one before it ran.
  window.__kvClicksRan = false;
  var last = document.createElement('a');
  last.href = 'javascript:void(window.__kvClicksRan = true)';
  (document.body || document.documentElement).appendChild(last);
  last.click();
  last.remove();
  return n;
})()
"""

# Resolves once the driver's last link of "@click" ran (true), or false when
# it did not within the bound.
CLICKS_RAN = r"""
new Promise(function (done) {
  var until = Date.now() + %d;
  (function check() {
    if (window.__kvClicksRan || Date.now() > until) done(window.__kvClicksRan === true);
    else (window.__kvSetTimeout || setTimeout)(check, 10);
  })();
})
"""

# Resolves after the tasks the page had queued: the events they raise reach
# the driver before the answer. The timers are the browser's own, which a
# page that holds its waits (setTimeout replaced) keeps.
SETTLED = 'new Promise(function (done) { (window.__kvSetTimeout || setTimeout)(done, 0); })'


# Resolves once the page has been laid out at the device pixel ratio
# asked for (the change reaches the page after the call that made it).
ZOOMED = r"""
new Promise(function (done) {
  var wanted = %r, until = Date.now() + 5000;
  (function check() {
    if (Math.abs(window.devicePixelRatio - wanted) < 1e-6 || Date.now() > until) done(window.devicePixelRatio);
    else requestAnimationFrame(check);
  })();
})
"""

# The keys that @key presses: key, code and virtual key code.
KEYS = {
    'Tab': ('Tab', 'Tab', 9), 'Enter': ('Enter', 'Enter', 13), 'Escape': ('Escape', 'Escape', 27),
    'Backspace': ('Backspace', 'Backspace', 8), 'ArrowDown': ('ArrowDown', 'ArrowDown', 40),
    'ArrowUp': ('ArrowUp', 'ArrowUp', 38), 'Space': (' ', 'Space', 32),
}

# The centre of the first element a selector finds, scrolled into view.
CENTRE = r"""
(function (selector) {
  var el = document.querySelector(selector);
  if (!el) return null;
  el.scrollIntoView({block: 'center', inline: 'center'});
  var r = el.getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2];
})
"""


class LoadError(RuntimeError):
    pass


class Browser:
    def __init__(self, scratch):
        # Everything the browser keeps goes into the scratch folder: its
        # profile, and what it writes beside any profile into the user's
        # configuration and cache folders (its crash reports' database, the
        # settings cache of the desktop).
        profile = os.path.join(scratch, 'profile')
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(scratch, 'config'),
                   XDG_CACHE_HOME=os.path.join(scratch, 'cache'))

        # Every end above the two numbers the browser reads, so that placing
        # them there never meets one of them.
        def high(fd):
            moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
            os.close(fd)
            return moved

        child_in, self.write_fd = (high(fd) for fd in os.pipe())
        self.read_fd, child_out = (high(fd) for fd in os.pipe())

        def fds():
            os.dup2(child_in, 3)
            os.dup2(child_out, 4)

        self.process = subprocess.Popen(
            ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--remote-debugging-pipe',
             '--no-first-run', '--no-default-browser-check', '--user-data-dir=' + profile, 'about:blank'],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=env, preexec_fn=fds, pass_fds=(3, 4))
        os.close(child_in)
        os.close(child_out)
        self.messages = queue.Queue()
        self.events = []
        self.next_id = 0
        self.posts = []
        self.window = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = b''
        while True:
            try:
                chunk = os.read(self.read_fd, 65536)
            except OSError:
                chunk = b''
            if not chunk:
                self.messages.put(None)
                return
            pending += chunk
            while b'\0' in pending:
                message, pending = pending.split(b'\0', 1)
                self.messages.put(json.loads(message.decode('utf-8')))

    def _take(self, until):
        message = self.messages.get(timeout=max(0.01, until - time.monotonic()))
        if message is None:
            raise EOFError('the browser ended')
        if message.get('method') == 'Fetch.requestPaused':
            self._answer(message)
        elif message.get('method') == 'Page.javascriptDialogOpening':
            self.send('Page.handleJavaScriptDialog', {'accept': True}, message.get('sessionId'))
        return message

    def _answer(self, message):
        # A form sent is kept and answered with an empty page; a post of
        # the page's script goes on to the server, and is kept as well;
        # anything else goes on as asked.
        params = message['params']
        request = params['request']
        session = message.get('sessionId')
        if request.get('method') != 'POST':
            self.send('Fetch.continueRequest', {'requestId': params['requestId']}, session)
            return
        body = b''
        for entry in request.get('postDataEntries', []):
            body += base64.b64decode(entry.get('bytes', ''))
        if not body and 'postData' in request:
            body = request['postData'].encode('utf-8')
        self.posts.append(dict(urllib.parse.parse_qsl(body.decode('ascii', 'replace'), keep_blank_values=True,
                                                      encoding='utf-8', errors='replace')))
        if params.get('resourceType') in ('XHR', 'Fetch'):
            self.send('Fetch.continueRequest', {'requestId': params['requestId']}, session)
            return
        self.send('Fetch.fulfillRequest', {'requestId': params['requestId'], 'responseCode': 200,
                                           'responseHeaders': [{'name': 'Content-Type', 'value': 'text/html'}],
                                           'body': base64.b64encode(b'<html></html>').decode('ascii')}, session)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        os.write(self.write_fd, json.dumps(message).encode('utf-8') + b'\0')
        return self.next_id

    def call(self, method, params=None, session=None):
        wanted = self.send(method, params, session)
        until = time.monotonic() + WAIT
        while True:
            message = self._take(until)
            if message.get('id') == wanted:
                if 'error' in message:
                    raise RuntimeError(method + ': ' + json.dumps(message['error']))
                return message.get('result', {})
            self.events.append(message)

    def wait_for(self, method, until):
        while True:
            for i, e in enumerate(self.events):
                if e.get('method') == method:
                    del self.events[i]
                    return e
            self.events.append(self._take(until))

    def load(self, url, session):
        """Navigates to URL and waits until the document is that page and
        complete. The load event of the blank page the browser starts with
        may come first. A browser that has not yet found its network shows
        an error page for a local server: the page is asked for again. A
        page not loaded within the bound raises LoadError with the last
        state and the browser's own error."""
        deadline = time.monotonic() + WAIT
        state = ''
        error = ''
        try:
            error = self.call('Page.navigate', {'url': url}, session).get('errorText', '')
            self.wait_for('Page.loadEventFired', deadline)
            while time.monotonic() < deadline:
                result = self.call('Runtime.evaluate', {'expression': 'location.href + " " + document.readyState',
                                                        'returnByValue': True}, session)
                state = str(result.get('result', {}).get('value', ''))
                if state.startswith('chrome-error:'):
                    time.sleep(0.2)
                    self.events = []
                    error = self.call('Page.navigate', {'url': url}, session).get('errorText', '')
                    self.wait_for('Page.loadEventFired', deadline)
                    continue
                if not state.startswith('about:blank') and state.endswith(' complete'):
                    return
                time.sleep(0.05)
        except queue.Empty:
            state = state or 'no load event'
        raise LoadError(url + ' not loaded: ' + (state or 'no answer') + (' ' + error if error else ''))

    def drain(self, seconds):
        until = time.monotonic() + seconds
        while True:
            try:
                self.events.append(self._take(until))
            except queue.Empty:
                return

    def centre(self, selector, session):
        result = self.call('Runtime.evaluate', {'expression': CENTRE + '(' + json.dumps(selector) + ')',
                                                'returnByValue': True}, session)
        point = result.get('result', {}).get('value')
        if not point:
            raise LookupError('no element ' + selector)
        return point

    def press(self, selector, session):
        x, y = self.centre(selector, session)
        self.call('Input.dispatchMouseEvent', {'type': 'mouseMoved', 'x': x, 'y': y}, session)
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', {'type': kind, 'x': x, 'y': y, 'button': 'left',
                                                   'clickCount': 1}, session)

    def key(self, name, session, modifiers=0, commands=None):
        key, code, number = KEYS.get(name, (name, 'Key' + name.upper(), ord(name.upper()[0])))
        down = {'type': 'rawKeyDown', 'key': key, 'code': code, 'windowsVirtualKeyCode': number,
                'modifiers': modifiers}
        if commands:
            down['commands'] = commands
        self.call('Input.dispatchKeyEvent', down, session)
        if len(key) == 1 and not modifiers:
            self.call('Input.dispatchKeyEvent', {'type': 'char', 'key': key, 'text': key}, session)
        self.call('Input.dispatchKeyEvent', {'type': 'keyUp', 'key': key, 'code': code,
                                             'windowsVirtualKeyCode': number, 'modifiers': modifiers}, session)

    def type(self, selector, text, session):
        self.press(selector, session)
        self.key('a', session, modifiers=2, commands=['selectAll'])
        self.call('Input.insertText', {'text': text}, session)

    def zoom(self, percent, session):
        # The window keeps the size in screen pixels that it had before the
        # first zoom.
        if not self.window:
            result = self.call('Runtime.evaluate', {'expression': '[innerWidth * devicePixelRatio, '
                                                    'innerHeight * devicePixelRatio]', 'returnByValue': True},
                               session)
            self.window = result['result']['value']
        factor = percent / 100.0
        self.call('Emulation.setDeviceMetricsOverride',
                  {'width': round(self.window[0] / factor), 'height': round(self.window[1] / factor),
                   'deviceScaleFactor': factor, 'mobile': False}, session)
        result = self.call('Runtime.evaluate', {'expression': ZOOMED % factor, 'awaitPromise': True,
                                                'returnByValue': True}, session)
        ratio = result.get('result', {}).get('value')
        if ratio is None or abs(ratio - factor) > 1e-6:
            raise LookupError('the page did not take the zoom: ratio ' + str(ratio))

    def post(self, until):
        while not self.posts:
            self.events.append(self._take(until))
        return self.posts.pop(0)

    def close(self):
        try:
            self.send('Browser.close')
        except OSError:
            pass
        try:
            self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            os.kill(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=WAIT)
        for fd in (self.write_fd, self.read_fd):
            try:
                os.close(fd)
            except OSError:
                pass


def remove(folder):
    # The browser's helper processes may still write there for a moment
    # after it ended.
    until = time.monotonic() + WAIT
    while True:
        shutil.rmtree(folder, ignore_errors=True)
        if not os.path.exists(folder) or time.monotonic() > until:
            return
        time.sleep(0.1)


def text_of(value):
    if isinstance(value, str):
        return value.replace('\\', '\\\\').replace('\n', '\\n')
    return json.dumps(value)


def report(browser, session, out):
    """The events of the page since the last report, as lines."""
    # What the page raised before the round trip comes before its answer;
    # the short drain takes what the browser itself sent meanwhile.
    browser.call('Runtime.evaluate', {'expression': SETTLED, 'awaitPromise': True}, session)
    browser.drain(0.1)
    for e in browser.events:
        method, params = e.get('method'), e.get('params', {})
        if method == 'Page.javascriptDialogOpening':
            out.append('dialog ' + text_of(params.get('message', '')))
        elif method == 'Runtime.exceptionThrown':
            d = params['exceptionDetails']
            out.append('exception ' + text_of(d.get('exception', {}).get('description', d.get('text'))))
        elif method == 'Runtime.consoleAPICalled' and params.get('type') in ('error', 'assert'):
            out.append('console ' + text_of(' '.join(str(a.get('value', a.get('description')))
                                                     for a in params.get('args', []))))
        elif method == 'Log.entryAdded' and params['entry'].get('level') == 'error':
            entry = params['entry']
            kind = 'network' if entry.get('source') == 'network' else 'console'
            out.append(kind + ' ' + text_of(entry.get('text', '') + ' ' + entry.get('url', '')))
    browser.events = []


def run(steps):
    scratch = tempfile.mkdtemp(prefix='kvpage-')
    browser = None
    out = []
    status = 0
    try:
        browser = Browser(scratch)
        targets = browser.call('Target.getTargets')['targetInfos']
        target = next(t['targetId'] for t in targets if t['type'] == 'page')
        session = browser.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        for domain in ('Page', 'Runtime', 'Log'):
            browser.call(domain + '.enable', session=session)
        browser.call('Fetch.enable', {'patterns': [{'urlPattern': 'http*', 'requestStage': 'Request'}]}, session)
        browser.call('Page.addScriptToEvaluateOnNewDocument', {'source': PRELUDE}, session)
        values = []
        loaded = False
        for step in steps:
            if step.startswith('@load '):
                if loaded:
                    report(browser, session, out)
                    out.extend(values)
                    values = []
                page = step[len('@load '):]
                out.append('page ' + page)
                url = page if page.startswith(('http://', 'https://')) else 'file://' + os.path.abspath(page)
                browser.load(url, session)
                loaded = True
                continue
            word, _, rest = step.partition(' ')
            if word in ('@press', '@type', '@key', '@post', '@zoom', '@shot'):
                try:
                    if word == '@shot':
                        shot = browser.call('Page.captureScreenshot', {'format': 'png'}, session)
                        with open(rest, 'wb') as f:
                            f.write(base64.b64decode(shot['data']))
                    elif word == '@zoom':
                        browser.zoom(float(rest), session)
                    elif word == '@press':
                        browser.press(rest, session)
                    elif word == '@type':
                        selector, _, text = rest.partition(' ')
                        browser.type(selector, text, session)
                    elif word == '@key':
                        browser.key(rest, session)
                    else:
                        try:
                            values.append('= ' + text_of(browser.post(time.monotonic() + WAIT)))
                        except queue.Empty:
                            values.append('! no form was sent')
                        continue
                    values.append('= ok')
                except LookupError as e:
                    values.append('! ' + text_of(str(e)))
                continue
            expression = CLICK if step == '@click' else step
            # A step that gives a promise answers with what it resolves to.
            result = browser.call('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                                       'awaitPromise': True},
                                  session)
            if step == '@click' and 'exceptionDetails' not in result:
                # Script URLs run as navigations of their own, after the
                # click: the step ends once the last of them ran.
                ran = browser.call('Runtime.evaluate', {'expression': CLICKS_RAN % (WAIT * 1000),
                                                        'returnByValue': True, 'awaitPromise': True}, session)
                if ran.get('result', {}).get('value') is not True:
                    values.append("! the clicks' script links did not run")
                    continue
            if 'exceptionDetails' in result:
                details = result['exceptionDetails']
                values.append('! ' + text_of(details.get('exception', {}).get('description', details.get('text'))))
            else:
                values.append('= ' + text_of(result.get('result', {}).get('value')))
        report(browser, session, out)
        out.extend(values)
    except (EOFError, queue.Empty, RuntimeError, StopIteration, OSError) as e:
        out.append('browser ' + text_of(type(e).__name__ + ' ' + str(e)))
        status = 2
    finally:
        if browser:
            browser.close()
        remove(scratch)
    print('\n'.join(out))
    return status


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit('usage: cdp_pipe.py STEP...')
    sys.exit(run(sys.argv[1:]))

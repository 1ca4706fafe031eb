# SPDX-FileCopyrightText: The Vardelle developers
#
# SPDX-License-Identifier: MIT

# A scripted HTTP/2 server over TLS on 127.0.0.1, for the failures no real server makes on cue.
# usage: h2_scripted_server.py PORT CERT KEY PLAN (PORT 0: any; the port is printed first)
# PLAN, JSON: {"<request number, counted over all connections>": [[action, args...], ...]};
# actions: ok, sleep S, goaway LAST_STREAM [CODE], rst CODE, close, reset, headers, data TEXT,
# hang. A request with no plan is answered 200 with "{}".
import socket, ssl, struct, sys, threading, time, json
port=int(sys.argv[1]); cert=sys.argv[2]; key=sys.argv[3]
plan=json.loads(sys.argv[4]) if len(sys.argv)>4 else {}
lock=threading.Lock(); counter=[0]; conns=[0]
def log(*a):
    print(time.strftime('%H:%M:%S'), *a, flush=True)
def frame(t, flags, sid, payload=b''):
    return struct.pack('>I', len(payload))[1:] + bytes([t, flags]) + struct.pack('>I', sid) + payload
def readn(s, n):
    b=b''
    while len(b)<n:
        c=s.recv(n-len(b))
        if not c: raise EOFError
        b+=c
    return b
def answer(s, sid, body=b'{}'):
    s.sendall(frame(1, 4, sid, b'\x88') + frame(0, 1, sid, body))
def handle(s, cn):
    try:
        pre=readn(s,24)
        s.sendall(frame(4,0,0))
        while True:
            h=readn(s,9)
            ln=int.from_bytes(h[:3],'big'); t=h[3]; fl=h[4]; sid=struct.unpack('>I',h[5:])[0]&0x7fffffff
            p=readn(s,ln)
            if t==4 and not fl&1: s.sendall(frame(4,1,0))
            elif t==6 and not fl&1: s.sendall(frame(6,1,0,p))
            elif t==1:
                with lock:
                    counter[0]+=1; n=counter[0]
                act=plan.get(str(n), ['ok'])
                log('conn',cn,'request',n,'stream',sid,'action',act)
                for a in [act] if isinstance(act[0],str) else act:
                    op=a[0]
                    if op=='ok': answer(s,sid)
                    elif op=='sleep': time.sleep(a[1])
                    elif op=='goaway': s.sendall(frame(7,0,0,struct.pack('>II', a[1] if a[1]>=0 else sid, a[2] if len(a)>2 else 0)))
                    elif op=='rst': s.sendall(frame(3,0,sid,struct.pack('>I',a[1])))
                    elif op=='close': s.shutdown(socket.SHUT_RDWR); s.close(); log('conn',cn,'closed'); return
                    elif op=='reset':
                        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii',1,0)); s.close(); log('conn',cn,'reset'); return
                    elif op=='headers': s.sendall(frame(1,4,sid,b'\x88'))
                    elif op=='data': s.sendall(frame(0,0,sid,a[1].encode()))
                    elif op=='hang': time.sleep(1000)
    except (EOFError, OSError, ssl.SSLError) as e:
        log('conn',cn,'ended',type(e).__name__)
ctx=ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(cert,key); ctx.set_alpn_protocols(['h2'])
ls=socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR,1); ls.bind(('127.0.0.1',port)); ls.listen(16)
print('listening', ls.getsockname()[1], flush=True)
while True:
    c,_=ls.accept()
    conns[0]+=1; cn=conns[0]
    log('conn',cn,'accepted')
    try:
        cs=ctx.wrap_socket(c, server_side=True)
    except Exception as e:
        log('tls fail',e); continue
    threading.Thread(target=handle,args=(cs,cn),daemon=True).start()

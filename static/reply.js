// Calls a print route of the service and turns whatever comes back into one message for the
// person at the screen: the service's own words when it sent any, a plain explanation otherwise.

const TIMEOUT_MS = 60000;

function explainStatus(status) {
  if (status === 401) return '没有权限（401）：登录已失效或密码已更改。请刷新页面并重新登录。';
  if (status === 404) return '未找到（404）。';
  if (status === 413) return '设计内容太大（413），请使用更小的图片。';
  if (status >= 500) return `打印服务出错（HTTP ${status}）。`;
  return `请求失败（HTTP ${status}）。`;
}

// Returns { ok, message }. Never throws: a failure is a message too.
export async function callService(url, init = {}) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), TIMEOUT_MS);
  let response;
  try {
    response = await fetch(url, { credentials: 'same-origin', cache: 'no-store', ...init, signal: controller.signal });
  } catch (error) {
    const why = error.name === 'AbortError' ? '等待超时' : '网络不可用或服务未运行';
    return { ok: false, message: `无法连接到打印服务（${why}）。` };
  } finally {
    clearTimeout(timer);
  }
  let reply = null;
  if ((response.headers.get('Content-Type') || '').includes('json')) {
    try {
      reply = await response.json();
    } catch {
      reply = null;
    }
  }
  const serviceMessage = reply && typeof reply.message === 'string' && reply.message !== '' ? reply.message : null;
  if (response.ok && reply && reply.status === 'success') {
    return { ok: true, message: serviceMessage ?? '已发送到打印队列。' };
  }
  if (response.ok) {
    return { ok: false, message: serviceMessage ?? '打印服务的回复无法识别。' };
  }
  const explained = explainStatus(response.status);
  return { ok: false, message: serviceMessage ? `${explained} ${serviceMessage}` : explained };
}
